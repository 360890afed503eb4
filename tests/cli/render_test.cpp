// mattrim render end to end: files in, files out, compared with what went in or
// with another render of the same pixels.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

#include "tests/cli/run_command.h"
#include "tests/cli/test_images.h"

namespace {

const std::string kSample = MATTRIM_TEST_DATA "/sample.png";

class Render : public FolderTest {
protected:
    // Runs render and expects success.
    void RenderOk(const std::vector<std::string>& args) {
        std::vector<std::string> all{"render"};
        all.insert(all.end(), args.begin(), args.end());
        const CommandResult r = RunMattrim(folder(), all);
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

// At Choke Matte 0 a file comes back as it went in. 16-bit worlds hold 32768
// levels, so 16-bit files return within one of their 65535; half and float files
// pass through float worlds untouched, and their premultiplied color is divided
// and multiplied again by the same alpha (exact while color <= alpha).
struct RoundTrip {
    const char* name;
    const char* file;
    OIIO::TypeDesc format;
    int levels;          // sample grid of the fixture
    bool premultiplied;  // as the format stores color
    std::vector<std::string> depth;
    double tolerance;  // in units of 1/levels
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class RoundTrips : public Render, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTrips, ChokeZeroGivesTheInputBack) {
    const RoundTrip& t = GetParam();
    const Pixels in = LevelGrid(37, 11, t.levels, t.premultiplied);
    WriteFile(Path(t.file), in, t.format);
    const std::string out = std::string("out-") + t.file;
    std::vector<std::string> args{t.file, "-o", out, "--choke", "0"};
    args.insert(args.end(), t.depth.begin(), t.depth.end());
    RenderOk(args);

    const FileContents written = ReadFile(Path(out));
    EXPECT_EQ(written.layout.format, t.format) << "the output keeps the input's data format";
    EXPECT_LE(MaxDifference(ReadFile(Path(t.file)).pixels, written.pixels, t.levels), t.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    EachDepth, RoundTrips,
    ::testing::Values(
        RoundTrip{"Png8", "in.png", OIIO::TypeDesc::UINT8, 255, false, {}, 0},
        RoundTrip{"Png8At16", "in.png", OIIO::TypeDesc::UINT8, 255, false, {"--depth", "16"}, 0},
        RoundTrip{"Png8AtFloat", "in.png", OIIO::TypeDesc::UINT8, 255, false, {"--depth", "32"}, 0},
        RoundTrip{"Png16", "in.png", OIIO::TypeDesc::UINT16, 65535, false, {}, 1.001},
        RoundTrip{"Tiff16", "in.tif", OIIO::TypeDesc::UINT16, 65535, false, {}, 1.001},
        RoundTrip{"Tiff8", "in.tif", OIIO::TypeDesc::UINT8, 255, false, {}, 0},
        RoundTrip{"ExrFloat", "in.exr", OIIO::TypeDesc::FLOAT, 1 << 20, true, {}, 0},
        // Half holds 11 significant bits: one step of 1/2048 is its precision at 1.
        RoundTrip{"ExrHalf", "in.exr", OIIO::TypeDesc::HALF, 2048, true, {}, 1}),
    [](const auto& info) { return info.param.name; });

// The output keeps the input's data format, or the nearest OUT's format holds.
TEST_F(Render, OutputDataFormatFollowsTheInput) {
    const struct {
        const char* in;
        OIIO::TypeDesc format;
        const char* out;
        std::vector<std::string> depth;
        OIIO::TypeDesc expected;
    } cases[] = {
        {"half.exr", OIIO::TypeDesc::HALF, "half.png", {}, OIIO::TypeDesc::UINT16},
        {"float.exr", OIIO::TypeDesc::FLOAT, "float.tif", {}, OIIO::TypeDesc::FLOAT},
        {"float.exr", OIIO::TypeDesc::FLOAT, "float8.exr", {"--depth", "8"}, OIIO::TypeDesc::FLOAT},
        {"deep.png", OIIO::TypeDesc::UINT16, "deep.tif", {}, OIIO::TypeDesc::UINT16},
        {"byte.png", OIIO::TypeDesc::UINT8, "byte.exr", {}, OIIO::TypeDesc::HALF},
    };
    for (const auto& c : cases) {
        WriteFile(Path(c.in), LevelGrid(9, 7, 255, true), c.format);
        std::vector<std::string> args{c.in, "-o", c.out, "--choke", "1"};
        args.insert(args.end(), c.depth.begin(), c.depth.end());
        RenderOk(args);
        EXPECT_EQ(ReadFile(Path(c.out)).layout.format, c.expected) << c.in << " to " << c.out;
    }
}

// The same pixels, once premultiplied in an OpenEXR file and once straight in a
// PNG, give the same matte and, divided by it, the same color.
TEST_F(Render, PremultipliedExrMatchesStraightPng) {
    const Pixels straight = LevelGrid(41, 29, 255, false);
    Pixels premultiplied = straight;
    for (size_t i = 0; i < premultiplied.values.size(); i += 4) {
        for (int c = 0; c < 3; ++c) premultiplied.values[i + c] *= premultiplied.values[i + 3];
    }
    WriteFile(Path("in.png"), straight, OIIO::TypeDesc::UINT8);
    WriteFile(Path("in.exr"), premultiplied, OIIO::TypeDesc::FLOAT);
    // Both at 8 bits, so both renders start from identical host pixels.
    RenderOk({"in.png", "-o", "out.png", "--choke", "-3", "--depth", "8"});
    RenderOk({"in.exr", "-o", "out.exr", "--choke", "-3", "--depth", "8"});

    const Pixels png = ReadFile(Path("out.png")).pixels;
    const Pixels exr = ReadFile(Path("out.exr")).pixels;
    ASSERT_EQ(png.values.size(), exr.values.size());
    for (size_t i = 0; i < png.values.size(); i += 4) {
        const float alpha = exr.values[i + 3];
        ASSERT_NEAR(alpha, png.values[i + 3], 1e-6) << "pixel " << i / 4;
        // Where the input had no alpha, a premultiplied file had no color to reveal.
        if (alpha == 0 || straight.values[i + 3] == 0) continue;
        for (int c = 0; c < 3; ++c) {
            ASSERT_NEAR(exr.values[i + c] / alpha, png.values[i + c], 1e-5) << "pixel " << i / 4;
        }
    }
}

// A value as text that reads back as the same double.
std::string ValueText(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Frames 1 and 48 render with their keys, frame 24 with the value between, and
// each equals a single render at that constant value.
TEST_F(Render, SequenceFollowsKeyframes) {
    const Pixels in = LevelGrid(24, 16, 255, false);
    for (int frame = 1; frame <= 48; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "in.%04d.png", frame);
        WriteFile(Path(name), in, OIIO::TypeDesc::UINT8);
    }
    RenderOk({"in.####.png", "-o", "out.%04d.png", "--frames", "1-48", "--choke", "4@1,-4@48"});

    const struct {
        int frame;
        double value;
    } expected[] = {{1, 4}, {24, 4 - 8 * 23.0 / 47}, {48, -4}};
    for (const auto& e : expected) {
        char name[32];
        std::snprintf(name, sizeof name, "out.%04d.png", e.frame);
        const std::string single = "single-" + std::to_string(e.frame) + ".png";
        RenderOk({"in.0001.png", "-o", single, "--choke", ValueText(e.value)});
        EXPECT_EQ(MaxDifference(ReadFile(Path(name)).pixels, ReadFile(Path(single)).pixels), 0)
            << "frame " << e.frame;
    }
    EXPECT_NE(
        MaxDifference(ReadFile(Path("out.0001.png")).pixels, ReadFile(Path("out.0024.png")).pixels),
        0);
}

// A region render equals the same rectangle of the whole render, also at proxy
// resolution, where the rectangle is in proxy pixels; OpenEXR keeps its place.
struct RegionCase {
    const char* name;
    std::vector<std::string> region;  // X0, Y0, X1, Y1
    std::vector<std::string> extra;
    const char* out;
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

class Regions : public Render, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(Regions, EqualTheSameRectangleOfTheWholeRender) {
    const RegionCase& t = GetParam();
    std::vector<std::string> whole{kSample, "-o", std::string("whole.") + t.out, "--choke", "7"};
    whole.insert(whole.end(), t.extra.begin(), t.extra.end());
    RenderOk(whole);
    std::vector<std::string> part = whole;
    part[2] = std::string("part.") + t.out;
    const std::string rect =
        t.region[0] + "," + t.region[1] + "," + t.region[2] + "," + t.region[3];
    part.insert(part.end(), {"--region", rect});
    RenderOk(part);

    const int x0 = std::stoi(t.region[0]), y0 = std::stoi(t.region[1]);
    const int x1 = std::stoi(t.region[2]), y1 = std::stoi(t.region[3]);
    const FileContents full = ReadFile(Path(std::string("whole.") + t.out));
    const FileContents region = ReadFile(Path(std::string("part.") + t.out));
    EXPECT_EQ(MaxDifference(Crop(full.pixels, x0, y0, x1, y1), region.pixels), 0);
    if (std::string(t.out) == "exr") {
        EXPECT_EQ(region.layout.x, x0);
        EXPECT_EQ(region.layout.y, y0);
        EXPECT_EQ(region.layout.full_width, full.layout.width);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, Regions,
    ::testing::Values(RegionCase{"Inside", {"100", "50", "300", "200"}, {}, "png"},
                      RegionCase{"AtTheCorner", {"0", "0", "64", "40"}, {}, "png"},
                      RegionCase{"KeepsItsPlace", {"201", "33", "420", "301"}, {}, "exr"},
                      RegionCase{
                          "Proxy", {"40", "20", "150", "100"}, {"--downsample", "1/2"}, "png"},
                      RegionCase{"ProxyMatte",
                                 {"10", "30", "200", "90"},
                                 {"--downsample", "1/3,2/3", "--view", "matte"},
                                 "exr"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Render, DownsampleWritesTheProxySize) {
    RenderOk({kSample, "-o", "proxy.png", "--downsample", "1/3,1/2", "--choke", "2"});
    const FileContents proxy = ReadFile(Path("proxy.png"));
    EXPECT_EQ(proxy.layout.width, 214);  // ceil(640 / 3)
    EXPECT_EQ(proxy.layout.height, 160);
}

// The matte view is the new alpha as opaque gray.
TEST_F(Render, MatteViewIsOpaqueGray) {
    RenderOk({kSample, "-o", "final.png", "--choke", "5"});
    RenderOk({kSample, "-o", "matte.png", "--choke", "5", "--view", "matte"});
    const Pixels final_view = ReadFile(Path("final.png")).pixels;
    const Pixels matte = ReadFile(Path("matte.png")).pixels;
    ASSERT_EQ(final_view.values.size(), matte.values.size());
    for (size_t i = 0; i < matte.values.size(); i += 4) {
        ASSERT_EQ(matte.values[i + 3], 1.0f);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(matte.values[i + c], final_view.values[i + 3]);
    }
}

TEST_F(Render, KeepsMetadata) {
    OIIO::ImageSpec extra;
    extra.attribute("ImageDescription", "plate 12, take 3");
    extra.attribute("XResolution", 300.0f);
    extra.attribute("YResolution", 300.0f);
    extra.attribute("ResolutionUnit", "in");
    for (const char* name : {"in.png", "in.tif"}) {
        WriteFile(Path(name), LevelGrid(8, 8, 255, false), OIIO::TypeDesc::UINT8, &extra);
        const std::string out = std::string("out") + (name + 2);
        RenderOk({name, "-o", out, "--choke", "1"});
        const OIIO::ImageSpec before = ReadFile(Path(name)).layout;
        const OIIO::ImageSpec after = ReadFile(Path(out)).layout;
        EXPECT_EQ(after.get_string_attribute("ImageDescription"), "plate 12, take 3") << name;
        EXPECT_EQ(after.get_float_attribute("XResolution"),
                  before.get_float_attribute("XResolution"))
            << name;
        EXPECT_GT(after.get_float_attribute("XResolution"), 299.0f) << name;
    }
}

TEST_F(Render, ImageWithoutAlphaIsOpaqueWithANote) {
    Pixels rgb{5, 4, 3, std::vector<float>(5 * 4 * 3, 0.5f)};
    WriteFile(Path("rgb.png"), rgb, OIIO::TypeDesc::UINT8);
    const CommandResult r = RunMattrim(folder(), {"render", "rgb.png", "-o", "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("rgb.png has no alpha"), std::string::npos) << r.err;
    const Pixels out = ReadFile(Path("out.png")).pixels;
    ASSERT_EQ(out.channels, 4);
    for (size_t i = 3; i < out.values.size(); i += 4) EXPECT_EQ(out.values[i], 1.0f);
}

// A still image with an OUT pattern animates the choke over the range.
TEST_F(Render, StillInputRendersEachFrameOfAPattern) {
    WriteFile(Path("still.png"), LevelGrid(16, 16, 255, false), OIIO::TypeDesc::UINT8);
    RenderOk({"still.png", "-o", "anim.#.png", "--frames", "8-12x2", "--choke", "0@8,3@12"});
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"anim.10.png", "anim.12.png", "anim.8.png", "still.png"}));
}

}  // namespace
