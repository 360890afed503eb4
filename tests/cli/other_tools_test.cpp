// Files as other programs write and read them: each case's input is made by
// ImageMagick, oiiotool or ffmpeg (or, where none writes the bytes, built here), and
// the command's output is checked against what those programs make of it.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/run_command.h"
#include "tests/cli/test_images.h"

namespace {

class OtherTools : public FolderTest {
protected:
    void Shell(const std::string& command) {
        const std::string line = "cd '" + folder() + "' && " + command + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }
    void Render(const std::vector<std::string>& args) {
        std::vector<std::string> all{"render"};
        all.insert(all.end(), args.begin(), args.end());
        const CommandResult r = RunMattrim(folder(), all);
        ASSERT_EQ(r.status, 0) << r.err;
        said_ = r.err;
    }
    std::vector<uint8_t> Bytes(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The file as 8-bit RGBA samples, top row first, straight.
    std::vector<uint8_t> Rgba(const std::string& name) const {
        const std::vector<Part> parts = ReadParts(Path(name));
        std::vector<uint8_t> out;
        if (parts.empty()) return out;
        const Part& p = parts.front();
        const int n = p.layout.nchannels;
        for (size_t i = 0; i < p.values.size(); i += size_t(n)) {
            for (int c = 0; c < 4; ++c) {
                const float v = c < n ? p.values[i + size_t(c)] : 1.0f;
                out.push_back(uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)));
            }
        }
        return out;
    }
    std::string said_;  // what the last render printed
};

// A 32-bit BMP stored as plain RGB (BI_RGB), bottom row first, 4 x 3 pixels: no tool
// writes one whose fourth bytes are left 0, so its bytes are built here.
void WriteRgbBmp(const std::string& path, uint8_t (*fourth)(int x, int y)) {
    constexpr int kWidth = 4, kHeight = 3;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            pixels.insert(pixels.end(), {uint8_t(40 * x), uint8_t(90 * y), 200, fourth(x, y)});
        }
    }
    const auto le = [](std::vector<uint8_t>& to, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) to.push_back(uint8_t(v >> (8 * k)));
    };
    std::vector<uint8_t> file{'B', 'M'};
    le(file, uint32_t(54 + pixels.size()), 4);
    le(file, 0, 4);
    le(file, 54, 4);  // where the pixels start
    for (uint32_t v : {40u, uint32_t(kWidth), uint32_t(kHeight)}) le(file, v, 4);
    le(file, 1, 2);   // planes
    le(file, 32, 2);  // bits a pixel
    for (uint32_t v : {0u, uint32_t(pixels.size()), 2835u, 2835u, 0u, 0u}) le(file, v, 4);
    file.insert(file.end(), pixels.begin(), pixels.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// The fourth byte of a BI_RGB pixel is unused: left 0 everywhere, the picture is
// opaque; where a file holds other values there, ImageMagick and ffmpeg take them as
// alpha. The command's output at Choke Matte 0 is what both show.
TEST_F(OtherTools, RgbBmpShownAsImageMagickAndFfmpegShowIt) {
    const struct {
        const char* name;
        uint8_t (*fourth)(int x, int y);
    } cases[] = {{"unused", [](int, int) { return uint8_t(0); }},
                 {"alpha", [](int x, int) { return uint8_t(x < 2 ? 0 : 255); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRgbBmp(Path("in.bmp"), c.fourth);
        Shell("convert in.bmp -depth 8 rgba:magick.rgba");
        Shell("ffmpeg -v error -y -i in.bmp -f rawvideo -pix_fmt rgba ffmpeg.rgba");
        Render({"in.bmp", "-o", "out.png"});
        EXPECT_EQ(Rgba("out.png"), Bytes("magick.rgba"));
        EXPECT_EQ(Rgba("out.png"), Bytes("ffmpeg.rgba"));
    }
}

// A picture the file says is shown turned: PNG keeps no orientation, so it is
// written turned upright, as ImageMagick turns it; TIFF keeps the tag and the pixels
// as stored. Every orientation, by ImageMagick's names for them.
TEST_F(OtherTools, OrientationKeptOrTurnedUpright) {
    // A matte with a slanted edge in a picture whose color runs one way.
    const char* kDraw =
        "convert -size 12x8 gradient:red-blue -alpha set -channel A -fx '(i+2*j)<12 ? 1 : 0' "
        "+channel";
    const char* orientations[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                  "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(orientations[i]);
        Shell(std::string(kDraw) + " -orient " + orientations[i] + " in.tif");
        Shell("convert in.tif -auto-orient -depth 16 rgba:upright.rgba");
        Render({"in.tif", "-o", "same.png", "--choke", "0"});
        Shell("convert same.png -depth 16 rgba:same.rgba");
        EXPECT_EQ(Bytes("same.rgba"), Bytes("upright.rgba"));
        EXPECT_EQ(said_.find("turned upright") != std::string::npos, i > 0) << said_;

        Render({"in.tif", "-o", "choked.png", "--choke", "3"});
        Render({"in.tif", "-o", "choked.tif", "--choke", "3"});
        EXPECT_EQ(ReadParts(Path("choked.tif")).at(0).layout.get_int_attribute("Orientation"),
                  i + 1);
        Shell("convert choked.tif -auto-orient -depth 16 rgba:tiff.rgba");
        Shell("convert choked.png -depth 16 rgba:png.rgba");
        EXPECT_EQ(Bytes("png.rgba"), Bytes("tiff.rgba"));
    }
}

// DPX plates keep their layout when written back as DPX: the bits a sample, the
// byte order and the channels (an RGB plate stays RGB while the render leaves it
// opaque, and gains alpha where it does not). ImageMagick reads the same samples
// from both files.
TEST_F(OtherTools, DpxKeepsThePlatesLayout) {
    const char* kRamp =
        "oiiotool --pattern fill:topleft=0.1,0.3,0.9:topright=0.8,0.2,0.4:"
        "bottomleft=0.5,0.9,0.1:bottomright=0.9,0.7,0.6 24x16 3";
    const struct {
        const char* name;
        std::string make;
        std::vector<std::string> args;
        const char* magic;
        int channels, bits;
    } cases[] = {
        {"rgb_10_big_endian",
         std::string(kRamp) + " -d uint10 -attrib oiio:Endian big -o in.dpx",
         {},
         "SDPX",
         3,
         10},
        {"rgb_12_imagemagick",
         "convert -size 24x16 gradient:red-blue -depth 12 dpx:in.dpx",
         {},
         "SDPX",
         3,
         12},
        {"rgb_16_little_endian", std::string(kRamp) + " -d uint16 -o in.dpx", {}, "XPDS", 3, 16},
        {"rgba_10_little_endian",
         std::string(kRamp) + " --ch R,G,B,A=0.5 -d uint10 -o in.dpx",
         {},
         "XPDS",
         4,
         10},
        {"rgb_10_given_an_edge",
         std::string(kRamp) + " -d uint10 -attrib oiio:Endian big -o in.dpx",
         {"--edge", "transparent", "--choke", "5"},
         "SDPX",
         4,
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shell(c.make);
        std::vector<std::string> args{"in.dpx", "-o", "out.dpx"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Render(args);
        const std::vector<uint8_t> out = Bytes("out.dpx");
        ASSERT_GE(out.size(), 4u);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 4), c.magic);
        const OIIO::ImageSpec layout = ReadParts(Path("out.dpx")).at(0).layout;
        EXPECT_EQ(layout.nchannels, c.channels);
        EXPECT_EQ(layout.get_int_attribute("oiio:BitsPerSample"), c.bits);
        if (!c.args.empty()) continue;
        Shell("convert in.dpx -depth 16 rgba:in.rgba");
        Shell("convert out.dpx -depth 16 rgba:out.rgba");
        EXPECT_EQ(Bytes("out.rgba"), Bytes("in.rgba"));
    }
}

// Every frame of an animated GIF and every size of an icon is choked, each as the
// command chokes that picture alone: ImageMagick takes the file apart (GIF frames
// as they show, coalesced) and reads each image of the output.
TEST_F(OtherTools, EveryFrameAndSizeChoked) {
    const char* kShapes =
        "convert -size 32x32 xc:none -fill red -draw 'circle 16,16 16,4' "
        "\\( -size 32x32 xc:none -fill blue -draw 'rectangle 6,6 25,25' \\) "
        "\\( -size 32x32 xc:none -fill lime -draw 'circle 10,10 10,2' \\) ";
    const struct {
        const char* name;
        std::string make, apart;
        const char *input, *output;
    } cases[] = {
        {"animated_gif_into_tiff", std::string(kShapes) + "-set delay 10 -loop 0 in.gif",
         "convert in.gif -coalesce alone.%d.png", "in.gif", "out.tif"},
        {"icon_sizes",
         std::string(kShapes) + "-delete 1,2 -define icon:auto-resize=48,32,16 in.ico",
         "convert in.ico alone.%d.png", "in.ico", "out.ico"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shell(c.make);
        Shell(c.apart);
        Render({c.input, "-o", c.output, "--choke", "20"});
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("image " + std::to_string(i));
            const std::string alone = "alone." + std::to_string(i) + ".png";
            Render({alone, "-o", "choked.png", "--choke", "20"});
            Shell("convert choked.png -depth 8 rgba:alone.rgba");
            Shell(std::string("convert '") + c.output + "[" + std::to_string(i) +
                  "]' -depth 8 rgba:image.rgba");
            EXPECT_EQ(Bytes("image.rgba"), Bytes("alone.rgba"));
        }
        Shell(std::string("test $(identify ") + c.output + " | wc -l) = 3");
    }
}

// Frames before 0, as oiiotool numbers a sequence of them (-002 ... 0001): read and
// written under the same names, each frame's own picture.
TEST_F(OtherTools, NegativeFrameNumbersAsOiiotoolWritesThem) {
    // Each frame a red of its own.
    Shell(
        "oiiotool --frames -2-1 --pattern 'constant:color={(FRAME_NUMBER+3)/4},0.5,0.25,1' "
        "16x16 4 -o 'in.%04d.png'");
    Render({"in.%04d.png", "-o", "out.####.png", "--frames", "-2-1", "--choke", "0"});
    for (const char* number : {"-002", "-001", "0000", "0001"}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(Rgba(std::string("out.") + number + ".png"),
                  Rgba(std::string("in.") + number + ".png"));
    }
}

}  // namespace
