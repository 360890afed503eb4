// What the effect leaves alone reaches the output bit for bit, on files made by
// other tools (oiiotool, ImageMagick): Choke Matte 0 gives every file back as idiff
// sees it, every image of it; at Choke Matte 5 every pixel whose alpha the render
// left as it was keeps all its samples, and channels beside the color keep theirs
// everywhere. Premultiplied half and float OpenEXR with color under alpha 0 and
// above alpha, 16-bit PNG, TIFF with channels beside the color, a data window
// inside the picture, two OpenEXR parts; and each into another format.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/cli/run_command.h"
#include "tests/cli/test_images.h"

namespace {

// Soft squares of two colors, one of them under alpha 0, blurred so color runs
// above alpha at the edges.
constexpr const char* kSquares =
    "oiiotool --pattern checker:width=32:height=32:color1=0.5,0.25,0.125,1:"
    "color2=0.3,0.6,0.9,0 128x128 4 --chnames R,G,B,A --blur 9x9";
// A soft disc in 16 bits, a color of its own under alpha 0 around it.
constexpr const char* kDisc =
    "convert -size 128x128 xc:'#2040c000' -fill '#ff8040' -draw 'circle 64,64 64,24' "
    "-blur 0x4 -depth 16 PNG64:in.png";
constexpr const char* kExtra =
    "oiiotool --pattern fill:topleft=0,0.1:topright=1,0.2:bottomleft=0.3,0.9:"
    "bottomright=0.7,0.4 128x128 2 --chnames Z,mask -d float -o extra.exr";

struct FidelityRow {
    const char* name;
    std::vector<std::string> make;  // shell commands run in the folder, making `input`
    const char* input;
    const char* output;
};

void PrintTo(const FidelityRow& row, std::ostream* os) { *os << row.name; }

bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class Fidelity : public FolderTest, public ::testing::WithParamInterface<FidelityRow> {
protected:
    int Shell(const std::string& command) {
        return std::system(("cd '" + folder() + "' && " + command + " >/dev/null 2>&1").c_str());
    }
};

// Pixels whose alpha the render left as it was, those it changed, and samples of
// unchanged pixels or of channels beside the color that differ.
struct Kept {
    int unchanged = 0, changed = 0, differ = 0;
};

Kept Compare(const Part& in, const Part& out) {
    const OIIO::ImageSpec& layout = in.layout;
    const int alpha = layout.channelindex("A");
    Kept kept;
    for (int y = layout.y; y < layout.y + layout.height; ++y) {
        for (int x = layout.x; x < layout.x + layout.width; ++x) {
            const auto a = [&](int c) { return in.at(x - layout.x, y - layout.y, c); };
            const auto b = [&](int c) { return out.at(x - out.layout.x, y - out.layout.y, c); };
            const bool same = Same(a(alpha), b(alpha));
            (same ? kept.unchanged : kept.changed) += 1;
            for (int c = 0; c < layout.nchannels; ++c) {
                const std::string& name = layout.channelnames[c];
                const bool role = name == "R" || name == "G" || name == "B" || name == "A";
                if ((same || !role) && !Same(a(c), b(c))) ++kept.differ;
            }
        }
    }
    return kept;
}

TEST_P(Fidelity, UnchangedSamplesAreWrittenAsRead) {
    const FidelityRow& row = GetParam();
    for (const std::string& command : row.make) ASSERT_EQ(Shell(command), 0) << command;
    const std::vector<Part> in = ReadParts(Path(row.input));
    ASSERT_FALSE(in.empty());

    for (const char* choke : {"0", "5"}) {
        SCOPED_TRACE(std::string("Choke Matte ") + choke);
        const CommandResult r =
            RunMattrim(folder(), {"render", row.input, "-o", row.output, "--choke", choke});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Part> out = ReadParts(Path(row.output));
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 1; i < in.size(); ++i) {
            EXPECT_EQ(out[i].values, in[i].values) << "part " << i;
        }
        ASSERT_EQ(out[0].layout.nchannels, in[0].layout.nchannels);
        const Kept kept = Compare(in[0], out[0]);
        EXPECT_EQ(kept.differ, 0) << "samples of unchanged pixels or other channels differ";
        EXPECT_GT(kept.unchanged, 0);
        if (std::string(choke) == "0") {
            EXPECT_EQ(kept.changed, 0);
        } else {
            EXPECT_GT(kept.changed, 0) << "the choke moved the matte";
        }
    }
    // The same file back, as idiff reads it, where it is of the same format.
    const auto extension = [](const std::string& name) { return name.substr(name.rfind('.')); };
    if (extension(row.input) == extension(row.output)) {
        ASSERT_EQ(RunMattrim(folder(), {"render", row.input, "-o", row.output}).status, 0);
        EXPECT_EQ(Shell(std::string("idiff -a -fail 0 -warn 0 ") + row.input + " " + row.output),
                  0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Fidelity,
    ::testing::Values(FidelityRow{"premultiplied_half_exr",
                                  {std::string(kSquares) + " -d half -o in.exr"},
                                  "in.exr",
                                  "out.exr"},
                      // Float divided by alpha and multiplied again does not always round back.
                      FidelityRow{"premultiplied_float_exr",
                                  {std::string(kSquares) + " -d float -o in.exr"},
                                  "in.exr",
                                  "out.exr"},
                      // Half samples written as float TIFF: the file's own values, not the host's.
                      FidelityRow{"half_exr_into_float_tiff",
                                  {std::string(kSquares) + " -d half -o in.exr"},
                                  "in.exr",
                                  "out.tif"},
                      FidelityRow{"sixteen_bit_png", {kDisc}, "in.png", "out.png"},
                      FidelityRow{"sixteen_bit_png_into_tiff", {kDisc}, "in.png", "out.tif"},
                      FidelityRow{"tiff_with_other_channels",
                                  {std::string(kSquares) + " -d float -o rgba.exr", kExtra,
                                   "oiiotool rgba.exr extra.exr --chappend -d uint16 -o in.tif"},
                                  "in.tif",
                                  "out.tif"},
                      // Half beside float into TIFF, which holds one sample type: float.
                      FidelityRow{"half_and_float_exr_into_tiff",
                                  {std::string(kSquares) + " -d half -o rgba.exr", kExtra,
                                   "oiiotool rgba.exr extra.exr --chappend -d R=half -d G=half "
                                   "-d B=half -d A=half -d Z=float -d mask=float -o in.exr"},
                                  "in.exr",
                                  "out.tif"},
                      FidelityRow{"data_window_inside_the_picture",
                                  {std::string(kSquares) + " -d half --crop 64x64+32+16 -o in.exr"},
                                  "in.exr",
                                  "out.exr"},
                      FidelityRow{"two_exr_parts",
                                  {std::string(kSquares) + " -d half -o rgba.exr", kExtra,
                                   "oiiotool rgba.exr extra.exr --siappend -o in.exr"},
                                  "in.exr",
                                  "out.exr"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
