// The file is read again, as the output is written, only for what the host image
// cannot give back: a 16-bit file is, and one changed since it was read fails its
// frame with nothing written; an 8-bit file is not, so what was read is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "imagefile/read_image.h"
#include "imagefile/write_image.h"
#include "tests/cli/test_images.h"

namespace {

class ReadAgain : public FolderTest {
protected:
    // Choke Matte 0 as the write sees it: the result is the input.
    void Write(const std::string& name, const SourceImage& source) {
        RenderedFrame frame;
        frame.source = &source;
        frame.input = &source.pixels;
        frame.result = source.pixels;
        frame.keep_unchanged = true;
        WriteImage(Path(name), frame);
    }
};

TEST_F(ReadAgain, ChangedSixteenBitInputFailsItsFrame) {
    WriteFile(Path("in.png"), LevelGrid(16, 8, 1000, false), OIIO::TypeDesc::UINT16);
    const std::vector<float> first = ReadFile(Path("in.png")).pixels.values;
    const SourceImage source = ReadImage(Path("in.png"), std::nullopt, InputLimits{});
    Write("same.png", source);
    EXPECT_EQ(ReadFile(Path("same.png")).pixels.values, first);

    WriteFile(Path("in.png"), LevelGrid(16, 8, 7, false), OIIO::TypeDesc::UINT16);
    try {
        Write("out.png", source);
        ADD_FAILURE() << "a changed input was written from";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("in.png: changed while its frame was rendered"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.png", "same.png"}));
}

TEST_F(ReadAgain, EightBitInputIsNotReadAgain) {
    WriteFile(Path("in.png"), LevelGrid(16, 8, 255, false), OIIO::TypeDesc::UINT8);
    const std::vector<float> first = ReadFile(Path("in.png")).pixels.values;
    const SourceImage source = ReadImage(Path("in.png"), std::nullopt, InputLimits{});
    WriteFile(Path("in.png"), LevelGrid(16, 8, 7, false), OIIO::TypeDesc::UINT8);
    Write("out.png", source);
    EXPECT_EQ(ReadFile(Path("out.png")).pixels.values, first);
}

}  // namespace
