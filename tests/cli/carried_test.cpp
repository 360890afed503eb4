// What the effect does not change reaches the output as it was: channels beside
// the color, layers, parts and pages, colour under alpha 0, the picture beyond the
// frame's edge, the data window's place; and the channel and part inputs that
// cannot be mapped are refused on one line.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "tests/cli/run_command.h"
#include "tests/cli/test_images.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Writes the parts; each header says its channels, type and windows.
void WriteParts(const std::string& path, const std::vector<Part>& parts) {
    auto out = OIIO::ImageOutput::create(path);
    std::vector<OIIO::ImageSpec> layouts;
    for (const Part& p : parts) layouts.push_back(p.layout);
    bool ok = out && out->open(path, int(layouts.size()), layouts.data());
    for (size_t i = 0; ok && i < parts.size(); ++i) {
        ok = (i == 0 || out->open(path, layouts[i], OIIO::ImageOutput::AppendSubimage)) &&
             out->write_image(OIIO::TypeDesc::FLOAT, parts[i].values.data());
    }
    ASSERT_TRUE(ok && out->close()) << path << ": " << (out ? out->geterror() : OIIO::geterror());
}

// A part of `names` channels, each sample from fn(x, y, channel).
template <typename Fn>
Part MakePart(int width, int height, std::vector<std::string> names, OIIO::TypeDesc type, Fn fn) {
    Part p{OIIO::ImageSpec(width, height, int(names.size()), type), {}};
    p.layout.channelnames = names;
    const auto a = std::find(names.begin(), names.end(), "A");
    p.layout.alpha_channel = a == names.end() ? -1 : int(a - names.begin());
    p.layout.attribute("oiio:UnassociatedAlpha", 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < int(names.size()); ++c) p.values.push_back(float(fn(x, y, c)));
        }
    }
    return p;
}

// A disc of radius 6 in 16 x 16, soft at its edge.
double Disc(int x, int y) { return std::clamp(6.5 - std::hypot(x - 7.5, y - 7.5), 0.0, 1.0); }

std::vector<std::string> Names(const Part& p) { return p.layout.channelnames; }

int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

class Carried : public FolderTest {};

TEST_F(Carried, ChannelsBesideTheColorUnderTheirNames) {
    const std::vector<std::string> names{"R", "G",         "B",         "A",
                                         "Z", "diffuse.R", "diffuse.G", "diffuse.B"};
    const Part in = MakePart(16, 16, names, OIIO::TypeDesc::HALF, [](int x, int y, int c) {
        if (c == 3) return Disc(x, y);
        return c < 3 ? 0.5 * Disc(x, y) : 0.125 * (c + x) + 0.0625 * y;
    });
    WriteParts(Path("in.exr"), {in});
    const CommandResult r =
        RunMattrim(folder(), {"render", "in.exr", "-o", "out.exr", "--choke", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Part out = ReadParts(Path("out.exr")).at(0);
    const Part read = ReadParts(Path("in.exr")).at(0);
    EXPECT_EQ(Names(out), Names(read));
    int changed_alpha = 0, changed_other = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            for (int c = 0; c < 8; ++c) {
                const std::string& name = read.layout.channelnames[c];
                const bool carried = name == "Z" || name.rfind("diffuse.", 0) == 0;
                if (carried) changed_other += out.at(x, y, c) != read.at(x, y, c);
                if (name == "A") changed_alpha += out.at(x, y, c) != read.at(x, y, c);
            }
        }
    }
    EXPECT_GT(changed_alpha, 0) << "the choke moved the matte";
    EXPECT_EQ(changed_other, 0);

    const CommandResult png =
        RunMattrim(folder(), {"render", "in.exr", "-o", "out.png", "--choke", "3"});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(Lines(png.err), 1) << png.err;
    EXPECT_NE(png.err.find("not written: Z, diffuse.R, diffuse.G, diffuse.B"), std::string::npos)
        << png.err;
}

TEST_F(Carried, LayerOfTheColorKeepsItsNames) {
    const Part in =
        MakePart(16, 16, {"beauty.R", "beauty.G", "beauty.B", "beauty.A"}, OIIO::TypeDesc::FLOAT,
                 [](int x, int y, int c) { return c == 3 ? Disc(x, y) : 0.25 * c; });
    WriteParts(Path("in.exr"), {in});
    const CommandResult r =
        RunMattrim(folder(), {"render", "in.exr", "-o", "out.exr", "--choke", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Part out = ReadParts(Path("out.exr")).at(0);
    EXPECT_EQ(Names(out), Names(in));
    EXPECT_LT(out.at(2, 7, 3), in.at(2, 7, 3)) << "beauty.A is the matte choked";
}

TEST_F(Carried, FurtherPartsAndPagesUnchanged) {
    auto make = [](const char* name, double level) {
        Part p = MakePart(16, 16, {"R", "G", "B", "A"}, OIIO::TypeDesc::HALF,
                          [=](int x, int y, int c) { return c == 3 ? Disc(x, y) : level; });
        p.layout.attribute("name", name);
        return p;
    };
    WriteParts(Path("in.exr"), {make("main", 0.5), make("second", 0.25)});
    WriteParts(Path("in.tif"), {make("main", 0.5), make("second", 0.25)});
    for (const char* file : {"in.exr", "in.tif"}) {
        SCOPED_TRACE(file);
        const std::string out_name =
            std::string("out") + std::filesystem::path(file).extension().string();
        const CommandResult r =
            RunMattrim(folder(), {"render", file, "-o", out_name, "--choke", "4"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto in = ReadParts(Path(file));
        const auto out = ReadParts(Path(out_name));
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1].values, in[1].values);
        EXPECT_NE(out[0].values, in[0].values);
    }
    const CommandResult png = RunMattrim(folder(), {"render", "in.exr", "-o", "one.png"});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_NE(png.err.find("holds one image"), std::string::npos) << png.err;
}

// Glows: premultiplied colour under alpha 0 survives where the matte stays 0, and
// a tiny alpha gives no infinite colour.
TEST_F(Carried, ColourUnderZeroAlphaAndTinyAlpha) {
    const Part glow = MakePart(8, 8, {"R", "G", "B", "A"}, OIIO::TypeDesc::HALF,
                               [](int, int, int c) { return c == 3 ? 0.0 : 0.5; });
    WriteParts(Path("glow.exr"), {glow});
    ASSERT_EQ(RunMattrim(folder(), {"render", "glow.exr", "-o", "out.exr"}).status, 0);
    EXPECT_EQ(ReadParts(Path("out.exr")).at(0).values, glow.values);

    const Part tiny = MakePart(4, 4, {"R", "G", "B", "A"}, OIIO::TypeDesc::FLOAT,
                               [](int, int, int c) { return c == 3 ? 1e-45 : 0.2; });
    WriteParts(Path("tiny.exr"), {tiny});
    for (const char* choke : {"0", "-3"}) {
        ASSERT_EQ(RunMattrim(folder(), {"render", "tiny.exr", "-o", "t.exr", "--choke", choke,
                                        "--depth", "32"})
                      .status,
                  0);
        const std::vector<Part> out = ReadParts(Path("t.exr"));
        for (float v : out.at(0).values) EXPECT_TRUE(std::isfinite(v)) << choke;
    }
}

// A 20 x 20 box at 40,40 in a 100 x 100 picture, spread: the data window grows
// by the effect's reach and the spread lies outside the box.
TEST_F(Carried, DataWindowGrowsWithTheSpread) {
    Part box = MakePart(20, 20, {"R", "G", "B", "A"}, OIIO::TypeDesc::HALF,
                        [](int, int, int) { return 1.0; });
    box.layout.x = box.layout.y = 40;
    box.layout.full_x = box.layout.full_y = 0;
    box.layout.full_width = box.layout.full_height = 100;
    WriteParts(Path("box.exr"), {box});
    ASSERT_EQ(
        RunMattrim(folder(), {"render", "box.exr", "-o", "spread.exr", "--choke", "-4"}).status, 0);
    const Part out = ReadParts(Path("spread.exr")).at(0);
    EXPECT_LT(out.layout.x, 40);
    EXPECT_GE(out.layout.x, 0);
    EXPECT_GT(out.layout.width, 20);
    EXPECT_LE(out.layout.x + out.layout.width, 100);
    EXPECT_GT(out.at(40 - out.layout.x - 2, 50 - out.layout.y, 3), 0.5) << "spread beyond the box";
    ASSERT_EQ(RunMattrim(folder(), {"render", "box.exr", "-o", "choke.exr", "--choke", "4"}).status,
              0);
    const Part choked = ReadParts(Path("choke.exr")).at(0);
    int outside = 0;  // outside the data window the picture stays transparent
    for (int y = 0; y < choked.layout.height; ++y) {
        for (int x = 0; x < choked.layout.width; ++x) {
            const int px = x + choked.layout.x, py = y + choked.layout.y;
            const bool in_box = px >= 40 && px < 60 && py >= 40 && py < 60;
            outside += !in_box && choked.at(x, y, 3) != 0;
        }
    }
    EXPECT_EQ(outside, 0);
}

// Overscan into TIFF, which places pixels only from 0,0 on: cropped there, in place.
TEST_F(Carried, NegativeOriginCroppedInPlace) {
    Part over = MakePart(30, 30, {"R", "G", "B", "A"}, OIIO::TypeDesc::FLOAT,
                         [](int x, int y, int c) { return c == 3 ? 1.0 : 0.01 * (x + 30 * y); });
    over.layout.x = over.layout.y = -10;
    over.layout.full_x = over.layout.full_y = 0;
    over.layout.full_width = over.layout.full_height = 20;
    WriteParts(Path("over.exr"), {over});
    const CommandResult r = RunMattrim(folder(), {"render", "over.exr", "-o", "out.tif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("cropped"), std::string::npos) << r.err;
    const Part out = ReadParts(Path("out.tif")).at(0);
    EXPECT_EQ(out.layout.x, 0);
    EXPECT_EQ(out.layout.width, 20);
    EXPECT_FLOAT_EQ(out.at(0, 0, 0), over.at(10, 10, 0)) << "the pixel at 0,0 is still at 0,0";
}

// An opaque plate's border is the camera's edge, not the matte's.
TEST_F(Carried, PictureGoesOnBeyondItsEdge) {
    const Pixels plate = LevelGrid(24, 16, 255, false);
    Pixels opaque = plate;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) opaque.at(x, y, 3) = 1;
    }
    WriteFile(Path("plate.png"), opaque, OIIO::TypeDesc::UINT8);
    ASSERT_EQ(
        RunMattrim(folder(), {"render", "plate.png", "-o", "repeat.png", "--choke", "5"}).status,
        0);
    EXPECT_EQ(
        MaxDifference(ReadFile(Path("plate.png")).pixels, ReadFile(Path("repeat.png")).pixels), 0);
    ASSERT_EQ(RunMattrim(folder(), {"render", "plate.png", "-o", "edge.png", "--choke", "5",
                                    "--edge", "transparent"})
                  .status,
              0);
    EXPECT_LT(ReadFile(Path("edge.png")).pixels.at(0, 8, 3), 1);
}

TEST_F(Carried, PathsWithPercentAndHash) {
    WriteFile(Path("50%done.png"), LevelGrid(8, 6, 255, false), OIIO::TypeDesc::UINT8);
    std::filesystem::create_directory(Path("take#2"));
    WriteFile(Path("take#2/plate.png"), LevelGrid(8, 6, 255, false), OIIO::TypeDesc::UINT8);
    const CommandResult percent =
        RunMattrim(folder(), {"render", "50%done.png", "-o", "50%out.png"});
    EXPECT_EQ(percent.status, 0) << percent.err;
    EXPECT_TRUE(Exists("50%out.png"));
    const CommandResult hash =
        RunMattrim(folder(), {"render", "take#2/plate.png", "-o", "take#2/out#.png"});
    EXPECT_EQ(hash.status, 0) << hash.err;
    EXPECT_TRUE(Exists("take#2/out#.png"));
}

// A profile libpng refuses (its tag count runs past its size), carried from a TIFF,
// which does not check: the PNG is written without it, with one line.
TEST_F(Carried, RefusedProfileDropped) {
    std::vector<unsigned char> icc(200, 0);
    icc[3] = 200;
    std::copy_n("mntrRGB XYZ ", 12, icc.begin() + 12);
    std::copy_n("acsp", 4, icc.begin() + 36);
    icc[131] = 50;
    Part in = MakePart(4, 4, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8,
                       [](int, int, int) { return 0.8; });
    in.layout.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(icc.size())),
                        icc.data());
    WriteParts(Path("in.tif"), {in});
    const CommandResult r = RunMattrim(folder(), {"render", "in.tif", "-o", "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("ICC profile"), std::string::npos) << r.err;
    EXPECT_EQ(ReadParts(Path("out.png")).at(0).layout.find_attribute("ICCProfile"), nullptr);
}

// GIF: OpenImageIO names alpha channel 5 of 4; it is found by its name.
TEST_F(Carried, GifAlphaByName) {
    const Part in =
        MakePart(8, 8, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8,
                 [](int x, int y, int c) { return c == 3 ? (x + y) % 3 != 0 : (x < 4) * 1.0; });
    WriteParts(Path("in.gif"), {in});
    ASSERT_EQ(RunMattrim(folder(), {"render", "in.gif", "-o", "out.png"}).status, 0);
    EXPECT_EQ(ReadParts(Path("out.png")).at(0).values, ReadParts(Path("in.gif")).at(0).values);
}

// Inputs whose channels or parts cannot be mapped, and the messages about them.
struct BadRow {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
};

void PrintTo(const BadRow& row, std::ostream* os) { *os << row.name; }

class BadChannels : public FolderTest, public ::testing::WithParamInterface<BadRow> {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        WriteParts(Path("inks.exr"),
                   {MakePart(4, 4, {"ink0", "ink1", "ink2", "ink3", "ink4"}, OIIO::TypeDesc::HALF,
                             [](int, int, int) { return 0.5; })});
        WriteFile(Path("in.png"), LevelGrid(8, 6, 255, false), OIIO::TypeDesc::UINT8);
        std::filesystem::create_directory(Path("folder.png"));
        // Forty frames: each fits in 1M, together they do not.
        const Part frame = MakePart(64, 64, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8,
                                    [](int x, int y, int c) { return c == 3 ? Disc(x, y) : 0.5; });
        WriteParts(Path("frames.gif"), std::vector<Part>(40, frame));
        // Version 1: a Targa 2 file without its 26-byte footer, as older writers leave them.
        WriteFile(Path("v1.tga"), LevelGrid(8, 6, 255, false), OIIO::TypeDesc::UINT8);
        std::filesystem::resize_file(Path("v1.tga"),
                                     std::filesystem::file_size(Path("v1.tga")) - 26);
    }
};

TEST_P(BadChannels, OneLineAndNothingWritten) {
    const BadRow& row = GetParam();
    const auto before = Files();
    const CommandResult r = RunMattrim(folder(), row.args);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.err.rfind("mattrim: ", 0), 0u) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    EXPECT_EQ(Files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadChannels,
    ::testing::Values(
        BadRow{"channels_with_no_color",
               {"render", "inks.exr", "-o", "out.exr"},
               kFailed,
               "inks.exr: channels ink0, ink1, ink2, ink3, ink4 hold no R, G, B or Y"},
        BadRow{"folder_as_input",
               {"render", "folder.png", "-o", "out.png"},
               kFailed,
               "folder.png: is a folder, not an image file"},
        BadRow{"unwritable_format", {"render", "in.png", "-o", "out.webp"}, kUsage, "WebP"},
        BadRow{"gif_loses_the_matte",
               {"render", "in.png", "-o", "out.gif"},
               kUsage,
               "-o 'out.gif': OpenImageIO 2.4's GIF writer stores no transparent index"},
        BadRow{"frames_together_over_the_memory_limit",
               {"render", "frames.gif", "-o", "out.tif", "--max-memory", "1M"},
               kFailed,
               "frames.gif: its 40 images together take"},
        BadRow{"targa_of_version_1",
               {"render", "v1.tga", "-o", "out.png"},
               kFailed,
               "v1.tga: a Targa file of version 1 (no TRUEVISION-XFILE footer)"},
        BadRow{"threads_not_a_number",
               {"render", "in.png", "-o", "out.png", "--threads", "abc"},
               kUsage,
               "--threads 'abc': expected a whole number"},
        BadRow{"unknown_option_first", {"--bogus"}, kUsage, "unknown option '--bogus'"},
        BadRow{"edge_unknown",
               {"render", "in.png", "-o", "out.png", "--edge", "mirror"},
               kUsage,
               "--edge 'mirror': expected repeat or transparent"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
