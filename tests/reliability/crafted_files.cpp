// Files whose headers lie about their size or that end before their data.
#include "tests/reliability/crafted_files.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace crafted {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces a file already at `path`, since an ofstream opened without `app` or `in` truncates it.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes `buf` with OpenImageIO and gives its bytes back, the file removed.
Bytes Written(OIIO::ImageBuf buf, const fs::path& path) {
    // OpenImageIO picks the format from the file extension, so callers pass a scratch name ending
    // in ".gif", ".jpg" and so on, apart from the name of the finished file.
    if (!buf.write(path.string())) throw std::runtime_error(path.string() + ": " + buf.geterror());
    Bytes bytes = ReadBytes(path);
    fs::remove(path);
    return bytes;
}

// The fixed seed 7 gives the same pixels on each call, and noise compresses poorly, so the coded
// data stays large enough to cut at a share of its length.
OIIO::ImageBuf Noise(int width, int height, int channels, OIIO::TypeDesc type) {
    OIIO::ImageBuf buf(OIIO::ImageSpec(width, height, channels, type));
    OIIO::ImageBufAlgo::noise(buf, "uniform", 0.0f, 1.0f, false, 7);
    return buf;
}

// Gives the offset of the first match. A missing pattern throws, so a change in how OpenImageIO
// lays out a file stops the test instead of patching the wrong bytes.
size_t Find(const Bytes& bytes, const Bytes& what, const char* which) {
    const auto at = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
    if (at == bytes.end()) throw std::runtime_error(std::string(which) + " not found");
    return size_t(at - bytes.begin());
}

// Overwrites two bytes in place and never grows the vector: `at + 1` must already be inside it.
// 30000 is 0x7530, stored as 75 30 in big-endian order and 30 75 otherwise.
void Put16(Bytes& bytes, size_t at, uint16_t v, bool big_endian) {
    bytes[at + (big_endian ? 0 : 1)] = uint8_t(v >> 8);
    bytes[at + (big_endian ? 1 : 0)] = uint8_t(v);
}

void PutLittle32(Bytes& bytes, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = uint8_t(v >> (8 * k));
}

// The length is rounded down: half of 1001 bytes is 500. `share` must lie between 0 and 1.
Bytes FirstPart(const Bytes& bytes, double share) {
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(double(bytes.size()) * share));
}

Bytes ProgressiveJpeg(int side, const fs::path& scratch) {
    OIIO::ImageBuf buf = Noise(side, side, 3, OIIO::TypeDesc::UINT8);
    buf.specmod().attribute("jpeg:progressive", 1);
    return Written(buf, scratch);
}

// A run-length coded bitmap of `width` x `height` and `bits` a pixel, with a
// palette of 256 grays, whose data ends at once.
void RleBmp(const fs::path& path, uint32_t width, uint32_t height, uint8_t bits) {
    // The pixel data starts after the 14-byte file header, the 40-byte info header and four bytes
    // per palette entry: 14 + 40 + 1024 = 1078, so the whole file is 1080 bytes.
    constexpr uint32_t kPalette = 256 * 4, kData = 14 + 40 + kPalette;
    Bytes bmp(kData + 2, 0);
    bmp[0] = 'B', bmp[1] = 'M';
    PutLittle32(bmp, 2, kData + 2);
    PutLittle32(bmp, 10, kData);
    PutLittle32(bmp, 14, 40);
    PutLittle32(bmp, 18, width);
    PutLittle32(bmp, 22, height);
    bmp[26] = 1, bmp[28] = bits;  // one plane
    PutLittle32(bmp, 30, 1);      // RLE8
    PutLittle32(bmp, 34, 2);
    PutLittle32(bmp, 46, 256);
    // Each entry is blue, green, red and a reserved byte, which stays 0; entry c starts at 54 + 4
    // * c.
    for (int c = 0; c < 256; ++c) std::fill_n(bmp.begin() + 54 + 4 * c, 3, uint8_t(c));
    bmp[kData + 1] = 1;  // the end of the bitmap
    WriteBytes(path, bmp);
}

}  // namespace

void GifRowFarDown(const fs::path& path) {
    // One row of one color, 40000 wide, as OpenImageIO's writer codes it; then the
    // screen made 40000 high and the frame moved down to row 20000.
    OIIO::ImageBuf row(OIIO::ImageSpec(40000, 1, 3, OIIO::TypeDesc::UINT8));
    const float gray[3] = {0.5f, 0.5f, 0.5f};
    OIIO::ImageBufAlgo::fill(row, gray);
    Bytes gif = Written(row, path.string() + ".gif");
    // Bytes 8 and 9 hold the screen height, low byte first; the width before them is already
    // 40000.
    Put16(gif, 8, 40000, false);
    // A frame descriptor is 0x2c, then left, top, width and height in two bytes each: here 0, 0,
    // 40000 (0x9c40) and 1. The top is therefore 3 bytes in.
    const size_t frame = Find(gif, {0x2c, 0, 0, 0, 0, 0x40, 0x9c, 1, 0}, "the frame");
    Put16(gif, frame + 3, 20000, false);
    WriteBytes(path, gif);
}

void GifClaimingAHugeScreen(const fs::path& path) {
    WriteBytes(path, {'G',  'I', 'F',  '8',  '9', 'a', 0x20, 0x4e, 0x20, 0x4e,  // 20000 x 20000
                      0x80, 0,   0,    0,    0,   0,   0xff, 0xff, 0xff,        // two colors
                      0x2c, 0,   0,    0,    0,   1,   0,    1,    0,    0,     // one pixel
                      2,    2,   0x44, 0x01, 0,   ';'});
}

void ProgressiveJpegClaimingAHugeFrame(const fs::path& path) {
    Bytes jpeg = ProgressiveJpeg(64, path.string() + ".jpg");
    const size_t frame = Find(jpeg, {0xff, 0xc2}, "the progressive frame header");
    // After the two marker bytes come a two-byte length and one byte of precision, so the height
    // is at 5 and the width at 7, both big-endian. The scan data still codes 64 x 64.
    Put16(jpeg, frame + 5, 30000, true);
    Put16(jpeg, frame + 7, 30000, true);
    WriteBytes(path, jpeg);
}

// 46000 * 46000 is 2,116,000,000, just under the largest signed 32-bit value, 2,147,483,647.
void RleBmpClaimingAHugeFrame(const fs::path& path) { RleBmp(path, 46000, 46000, 8); }

// The dimensions are small here; the contradiction is 32 bits a pixel beside the RLE8 compression
// field, which goes with 8.
void RleBmpOf32BitPixels(const fs::path& path) { RleBmp(path, 8, 50, 32); }

void ExrAttributeClaimingGigabytes(const fs::path& path) {
    OIIO::ImageBuf buf = Noise(4, 4, 4, OIIO::TypeDesc::HALF);
    buf.specmod().attribute("ImageDescription", "sixteen bytes...");
    Bytes exr = Written(buf, path.string() + ".exr");
    // The explicit length keeps the embedded zeros: an OpenEXR attribute is its name and type,
    // each ended by a zero, then a four-byte little-endian size and the value.
    const std::string key("comments\0string\0", 16);
    const size_t size = Find(exr, Bytes(key.begin(), key.end()), "the comments") + key.size();
    PutLittle32(exr, size, 0x7ffffff0);
    // Keeps the size field and the 16 bytes of the real description, so the file ends where the
    // value would have ended before its size was raised.
    exr.resize(size + 4 + 16);
    WriteBytes(path, exr);
}

void JpegCutInHalf(const fs::path& path) {
    WriteBytes(
        path,
        FirstPart(Written(Noise(256, 256, 3, OIIO::TypeDesc::UINT8), path.string() + ".jpg"), 0.5));
}

void ProgressiveJpegCutInHalf(const fs::path& path) {
    WriteBytes(path, FirstPart(ProgressiveJpeg(256, path.string() + ".jpg"), 0.5));
}

void TiffCutAt30Percent(const fs::path& path) {
    OIIO::ImageBuf buf = Noise(64, 64, 4, OIIO::TypeDesc::UINT8);
    buf.specmod().attribute("compression", "none");
    const Bytes tiff = Written(buf, path.string() + ".tif");
    // Bytes 4 to 7 hold the offset of the first directory; 8 puts it right after the header. Were
    // it behind the pixels, the cut would remove the directory and test a different failure.
    if (tiff[4] != 8 || tiff[5] != 0) throw std::runtime_error("the TIFF's directory is not first");
    WriteBytes(path, FirstPart(tiff, 0.3));
}

void GifCutInItsLastFrame(const fs::path& path) {
    const std::string scratch = path.string() + ".gif";
    const OIIO::ImageSpec spec(64, 64, 4, OIIO::TypeDesc::UINT8);
    const std::vector<OIIO::ImageSpec> frames(3, spec);
    auto out = OIIO::ImageOutput::create(scratch);
    if (!out || !out->open(scratch, int(frames.size()), frames.data())) {
        throw std::runtime_error(scratch + ": " + OIIO::geterror());
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        // The first open already started frame 0, so only later frames are appended.
        if (i > 0) out->open(scratch, spec, OIIO::ImageOutput::AppendSubimage);
        out->write_image(OIIO::TypeDesc::UINT8,
                         Noise(64, 64, 4, OIIO::TypeDesc::UINT8).localpixels());
    }
    out->close();
    const Bytes gif = ReadBytes(scratch);
    fs::remove(scratch);
    // The three frames hold the same noise and so take about a third each: the second ends near 67
    // %, and 80 % falls within the third.
    WriteBytes(path, FirstPart(gif, 0.8));
}

void DpxCutInHalf(const fs::path& path) {
    WriteBytes(
        path,
        FirstPart(Written(Noise(64, 64, 4, OIIO::TypeDesc::UINT16), path.string() + ".dpx"), 0.5));
}

void JpegWithStrayBytes(const fs::path& path) {
    Bytes jpeg = Written(Noise(32, 32, 3, OIIO::TypeDesc::UINT8), path.string() + ".jpg");
    // The last two bytes are the end marker, 0xff 0xd9. Neither stray byte is 0xff, so they cannot
    // begin a marker of their own.
    jpeg.insert(jpeg.end() - 2, {0x12, 0x34});
    WriteBytes(path, jpeg);
}

}  // namespace crafted
