// --compression end to end: the encoder setting reaches the file, the input's is
// kept where OUT's format has it, pixels never depend on it, bad settings are usage.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/run_command.h"
#include "tests/cli/test_images.h"

namespace {

// Gives each test the same two inputs, an 8-bit PNG and a half OpenEXR stored with piz. Tests
// render them with or without a setting, then read the output's size, pixels or compression
// attribute back from disk.
class Compression : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        WriteFile(Path("in.png"), LevelGrid(96, 64, 7, false), OIIO::TypeDesc::UINT8);
        // This spec is there to carry the compression attribute to the writer. TIFF has no piz, so
        // one input serves both the case where the method is kept and the one where it cannot be.
        OIIO::ImageSpec piz;
        piz.attribute("compression", "piz");
        WriteFile(Path("in.exr"), LevelGrid(96, 64, 1 << 10, true), OIIO::TypeDesc::HALF, &piz);
    }
    // Takes its arguments by value, so "render" is put in front of a copy. A failed ASSERT returns
    // from this helper only: the calling test still goes on to its own checks.
    void Render(std::vector<std::string> args) {
        args.insert(args.begin(), "render");
        const CommandResult r = RunMattrim(folder(), args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The name comes back without a level: a file rendered with "dwaa:45" reads as "dwaa", and its
    // level is looked up in a separate attribute.
    std::string MethodOf(const std::string& name) {
        return ReadFile(Path(name)).layout.get_string_attribute("compression");
    }
};

// Sizes as zlib's levels make them, and the same pixels at every level.
TEST_F(Compression, PngLevelsChangeTheSizeNotThePixels) {
    Render({"in.png", "-o", "default.png", "--choke", "3"});
    Render({"in.png", "-o", "none.png", "--choke", "3", "--compression", "0"});
    Render({"in.png", "-o", "most.png", "--choke", "3", "--compression", "9"});
    const auto size = [&](const char* name) { return std::filesystem::file_size(Path(name)); };
    // The bound is the raw size of four 8-bit channels, 96 * 64 * 4 = 24576 bytes. A PNG that
    // stores them uncompressed also has headers and filter bytes, so it must be larger.
    EXPECT_GT(size("none.png"), 96u * 64 * 4) << "level 0 stores the samples as they are";
    EXPECT_LT(size("default.png"), size("none.png"));
    // Equality is allowed here, since the highest level may find nothing more to save than the
    // default did.
    EXPECT_LE(size("most.png"), size("default.png"));
    const Pixels reference = ReadFile(Path("default.png")).pixels;
    EXPECT_EQ(MaxDifference(ReadFile(Path("none.png")).pixels, reference), 0.0);
    EXPECT_EQ(MaxDifference(ReadFile(Path("most.png")).pixels, reference), 0.0);
}

TEST_F(Compression, ExrKeepsTheInputsMethodUnlessOneIsGiven) {
    Render({"in.exr", "-o", "kept.exr", "--choke", "3"});
    Render({"in.exr", "-o", "dwaa.exr", "--choke", "3", "--compression", "dwaa:45"});
    Render({"in.exr", "-o", "none.exr", "--choke", "3", "--compression", "none"});
    Render({"in.exr", "-o", "tiff.tif", "--choke", "3"});
    EXPECT_EQ(MethodOf("kept.exr"), "piz");
    EXPECT_EQ(MethodOf("dwaa.exr"), "dwaa");
    EXPECT_EQ(ReadFile(Path("dwaa.exr")).layout.get_float_attribute("openexr:dwaCompressionLevel"),
              45.0f);
    EXPECT_EQ(MethodOf("none.exr"), "none");
    // Both none and piz are lossless, so these two must agree exactly. The dwaa file is left out
    // of the comparison because that method is lossy.
    EXPECT_EQ(MaxDifference(ReadFile(Path("none.exr")).pixels, ReadFile(Path("kept.exr")).pixels),
              0.0);
    EXPECT_NE(MethodOf("tiff.tif"), "piz") << "TIFF has no piz: the format's default";
}

// DWA's level travels beside its method: kept with it, replaced with a method given.
TEST_F(Compression, ExrKeepsTheInputsDwaLevel) {
    // In the third row the input's level 5 must not carry over to the dwab given without a level:
    // 45 is expected. In the last row 0 stands for no level at all, being the fallback passed to
    // the lookup below.
    const struct {
        const char* input;
        const char* given;  // --compression, or empty
        const char* method;
        float level;
    } rows[] = {
        {"dwaa:5", "", "dwaa", 5},
        {"dwab:300", "", "dwab", 300},
        {"dwaa:5", "dwab", "dwab", 45},
        {"dwaa:5", "zip", "zip", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.input) + " given '" + row.given + "'");
        OIIO::ImageSpec dwa;
        dwa.attribute("compression", row.input);
        // Each row writes its input again under the same name, and the render then replaces the
        // out.exr of the row before.
        WriteFile(Path("dwa.exr"), LevelGrid(96, 64, 1 << 10, true), OIIO::TypeDesc::HALF, &dwa);
        std::vector<std::string> args{"dwa.exr", "-o", "out.exr", "--choke", "3"};
        // An empty string leaves the option out altogether, so the input's own setting is what
        // decides.
        if (*row.given) args.insert(args.end(), {"--compression", row.given});
        Render(args);
        EXPECT_EQ(MethodOf("out.exr"), row.method);
        EXPECT_EQ(
            ReadFile(Path("out.exr")).layout.get_float_attribute("openexr:dwaCompressionLevel", 0),
            row.level);
    }
}

TEST_F(Compression, SettingsOutsideTheFormatAreUsageErrors) {
    // Each row ends with the refused setting, which the checks read through args.back(). The rows
    // cover a level above PNG's 0 to 9, a method name where PNG takes a level, and a level on zip,
    // which has none.
    const std::vector<std::vector<std::string>> bad{
        {"in.png", "-o", "out.png", "--compression", "10"},
        {"in.png", "-o", "out.png", "--compression", "zip"},
        {"in.exr", "-o", "out.exr", "--compression", "zip:5"},
        {"in.exr", "-o", "out.exr", "--compression", "dwaa:0"},
        {"in.exr", "-o", "out.exr", "--compression", "lzw"},
        {"in.png", "-o", "out.jpg", "--compression", "5"},
    };
    // Each row is copied, so "render" can be inserted although the table is const.
    for (std::vector<std::string> args : bad) {
        args.insert(args.begin(), "render");
        const CommandResult r = RunMattrim(folder(), args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        // The message has to quote the option with its value, for example --compression 'zip:5'.
        EXPECT_NE(r.err.find("--compression '" + args.back() + "'"), std::string::npos) << r.err;
        // Only the two inputs from SetUp may remain, so a refused setting must leave no output
        // behind, not even a partial one.
        EXPECT_EQ(Files(), (std::vector<std::string>{"in.exr", "in.png"}));
    }
}

}  // namespace
