// Every format the command reads and writes with alpha, end to end: Choke Matte 0
// gives the file back sample for sample, and Choke Matte 5 gives what the effect
// makes of the samples as this test decodes them, in the file's own convention.
// The reference runs the effect through the stand-in host on host pixels the test
// converts itself, so the command's own conversion is what is checked.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "host/codes.h"
#include "lumetra/lumetra.h"
#include "tests/cli/run_command.h"
#include "tests/cli/test_images.h"

namespace {

struct FormatRow {
    const char* name;
    const char* extension;
    OIIO::TypeDesc type;
    bool premultiplied;  // how the fixture stores color under alpha
};

void PrintTo(const FormatRow& row, std::ostream* os) { *os << row.name; }

constexpr int kWidth = 24, kHeight = 20;

// A disc with a soft edge, color everywhere (also under alpha 0), alpha steps.
Pixels Fixture(bool premultiplied, double levels) {
    Pixels p{kWidth, kHeight, 4, std::vector<float>(size_t(kWidth) * kHeight * 4)};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double r = std::hypot(x - 11.5, y - 9.5);
            const double a = std::round(std::clamp(7.5 - r, 0.0, 1.0) * levels) / levels;
            const double color[3] = {std::round(((x * 7 + y * 3) % 17) / 16.0 * levels) / levels,
                                     std::round(((x * 5 + y * 11) % 13) / 12.0 * levels) / levels,
                                     0.5};
            for (int c = 0; c < 3; ++c) {
                p.at(x, y, c) = float(premultiplied ? color[c] * a : color[c]);
            }
            p.at(x, y, 3) = float(a);
        }
    }
    return p;
}

lumetra::Depth DepthFor(OIIO::TypeDesc type) {
    if (type == OIIO::TypeDesc::UINT8) return lumetra::Depth::Eight;
    if (type == OIIO::TypeDesc::UINT16) return lumetra::Depth::Sixteen;
    return lumetra::Depth::Float;
}

double HostFull(lumetra::Depth depth) {
    return depth == lumetra::Depth::Eight ? 255 : depth == lumetra::Depth::Sixteen ? 32768 : 1;
}

// File samples (0..1) to straight host pixels, alpha first, at the file's depth.
lumetra::Image ToHost(const Pixels& file, bool premultiplied, lumetra::Depth depth) {
    lumetra::Image image(file.width, file.height, depth);
    const double full = HostFull(depth);
    for (int y = 0; y < file.height; ++y) {
        for (int x = 0; x < file.width; ++x) {
            const double a = file.at(x, y, 3);
            double v[4] = {a, file.at(x, y, 0), file.at(x, y, 1), file.at(x, y, 2)};
            for (int c = 1; c < 4 && premultiplied && a > 0; ++c) v[c] = std::min(v[c] / a, 1.0);
            for (int c = 0; c < 4; ++c) {
                const size_t i = size_t(x) * 4 + c;
                if (depth == lumetra::Depth::Eight) {
                    image.pixels<uint8_t>(y)[i] = uint8_t(std::lround(v[c] * full));
                } else if (depth == lumetra::Depth::Sixteen) {
                    image.pixels<uint16_t>(y)[i] = uint16_t(std::lround(v[c] * full));
                } else {
                    image.pixels<float>(y)[i] = float(v[c]);
                }
            }
        }
    }
    return image;
}

double HostAt(const lumetra::Image& image, int x, int y, int c) {
    const size_t i = size_t(x) * 4 + c;
    switch (image.depth()) {
        case lumetra::Depth::Eight:
            return image.pixels<uint8_t>(y)[i] / 255.0;
        case lumetra::Depth::Sixteen:
            return image.pixels<uint16_t>(y)[i] / 32768.0;
        case lumetra::Depth::Float:
            break;
    }
    return image.pixels<float>(y)[i];
}

// What the file should hold after the render: pixels whose alpha stayed as read,
// every other in the file's convention.
Pixels Expected(const Pixels& file, const lumetra::Image& in, const lumetra::Image& out,
                bool premultiplied) {
    Pixels e = file;
    for (int y = 0; y < file.height; ++y) {
        for (int x = 0; x < file.width; ++x) {
            const double a = HostAt(out, x, y, 0);
            if (a == HostAt(in, x, y, 0)) continue;
            for (int c = 0; c < 3; ++c) {
                e.at(x, y, c) = float(HostAt(out, x, y, c + 1) * (premultiplied ? a : 1.0));
            }
            e.at(x, y, 3) = float(a);
        }
    }
    return e;
}

// A sample's step in the file: 8-bit and 16-bit codes; half and float by magnitude.
double Tolerance(OIIO::TypeDesc type) {
    if (type == OIIO::TypeDesc::UINT8) return 0.5 / 255;
    if (type == OIIO::TypeDesc::UINT16) return 2.0 / 65535;
    return type == OIIO::TypeDesc::HALF ? 1e-3 : 1e-6;
}

class Formats : public FolderTest, public ::testing::WithParamInterface<FormatRow> {
protected:
    static void SetUpTestSuite() { plugin_ = lumetra::Plugin::load(MATTRIM_LMX); }
    static void TearDownTestSuite() { plugin_.reset(); }
    static inline std::shared_ptr<lumetra::Plugin> plugin_;
};

TEST_P(Formats, ChokeZeroIsTheIdentityAndChokeFiveTheEffect) {
    const FormatRow& row = GetParam();
    const double levels = row.type == OIIO::TypeDesc::UINT8 ? 255 : 65535;
    const std::string in = std::string("in.") + row.extension;
    WriteFile(Path(in), Fixture(row.premultiplied, levels), row.type, nullptr, !row.premultiplied);
    const Pixels file = ReadFile(Path(in)).pixels;  // the samples as the file holds them

    const std::string same = std::string("same.") + row.extension;
    const CommandResult zero = RunMattrim(folder(), {"render", in, "-o", same, "--choke", "0"});
    ASSERT_EQ(zero.status, 0) << zero.err;
    EXPECT_EQ(MaxDifference(file, ReadFile(Path(same)).pixels), 0.0);

    const std::string choked = std::string("choked.") + row.extension;
    const CommandResult five = RunMattrim(folder(), {"render", in, "-o", choked, "--choke", "5"});
    ASSERT_EQ(five.status, 0) << five.err;
    const lumetra::Image host = ToHost(file, row.premultiplied, DepthFor(row.type));
    lumetra::Instance fx(plugin_);
    fx.set_constant(PARAM_CHOKE, 5);
    lumetra::RenderOptions options;
    options.edge = lumetra::Edge::Repeat;
    const Pixels expected = Expected(file, host, fx.render(host, options), row.premultiplied);
    EXPECT_LE(MaxDifference(expected, ReadFile(Path(choked)).pixels), Tolerance(row.type));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Formats,
    ::testing::Values(FormatRow{"png_8", "png", OIIO::TypeDesc::UINT8, false},
                      FormatRow{"png_16", "png", OIIO::TypeDesc::UINT16, false},
                      FormatRow{"tiff_8_straight", "tif", OIIO::TypeDesc::UINT8, false},
                      FormatRow{"tiff_16_associated", "tif", OIIO::TypeDesc::UINT16, true},
                      FormatRow{"tiff_float_associated", "tif", OIIO::TypeDesc::FLOAT, true},
                      FormatRow{"targa", "tga", OIIO::TypeDesc::UINT8, false},
                      FormatRow{"bmp", "bmp", OIIO::TypeDesc::UINT8, false},
                      FormatRow{"ico", "ico", OIIO::TypeDesc::UINT8, false},
                      FormatRow{"dpx_16", "dpx", OIIO::TypeDesc::UINT16, false},
                      FormatRow{"openexr_half", "exr", OIIO::TypeDesc::HALF, true},
                      FormatRow{"openexr_float", "exr", OIIO::TypeDesc::FLOAT, true}),
    [](const auto& info) { return std::string(info.param.name); });

class WrittenOnly : public FolderTest {};

// IFF is written, not read: it holds the render the PNG holds, premultiplied, as
// the format stores it.
TEST_F(WrittenOnly, IffHoldsTheRenderPremultiplied) {
    WriteFile(Path("in.png"), Fixture(false, 255), OIIO::TypeDesc::UINT8);
    for (const char* out : {"out.png", "out.iff"}) {
        const CommandResult r =
            RunMattrim(folder(), {"render", "in.png", "-o", out, "--choke", "5"});
        ASSERT_EQ(r.status, 0) << out << ": " << r.err;
    }
    Pixels expected = ReadFile(Path("out.png")).pixels;
    for (size_t i = 0; i < expected.values.size(); i += 4) {
        for (int c = 0; c < 3; ++c) expected.values[i + c] *= expected.values[i + 3];
    }
    const FileContents iff = ReadFile(Path("out.iff"));
    EXPECT_EQ(iff.layout.format, OIIO::TypeDesc::UINT8);
    EXPECT_LE(MaxDifference(expected, iff.pixels, 255), 0.5);
}

}  // namespace
