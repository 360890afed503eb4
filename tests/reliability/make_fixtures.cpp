// Writes the bad-input fixtures into the folder given. Run by hand when they change:
//   cmake --build build --target reliability_fixtures
//   build/tests/reliability/reliability_fixtures tests/reliability/data
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kSide = 32;
constexpr int kHugeSide = 100000;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A straight-alpha RGBA image with an opaque disc in the middle and soft edges.
OIIO::ImageBuf Disc(OIIO::TypeDesc type) {
    OIIO::ImageBuf buf(OIIO::ImageSpec(kSide, kSide, 4, type));
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float d = std::hypot(x + 0.5f - kSide / 2.0f, y + 0.5f - kSide / 2.0f);
            const float alpha = std::clamp(kSide / 4.0f - d + 0.5f, 0.0f, 1.0f);
            const float pixel[4] = {0.8f, 0.4f, 0.2f, alpha};
            buf.setpixel(x, y, pixel);
        }
    }
    return buf;
}

// A fixed time stamp, so that writing the fixtures again gives the same bytes.
bool Write(OIIO::ImageBuf buf, const std::string& path) {
    buf.specmod().attribute("DateTime", "2026:01:01 00:00:00");
    if (buf.write(path)) return true;
    std::fprintf(stderr, "%s: %s\n", path.c_str(), buf.geterror().c_str());
    return false;
}

void PutBigEndian32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// PNG's CRC-32 (polynomial 0xEDB88320), bit by bit: a few chunks need no table.
uint32_t Crc32(const Bytes& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBigEndian32(out, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBigEndian32(out, Crc32(body));
}

// A well-formed PNG header claiming 100000 x 100000 RGBA pixels, then one empty
// image-data chunk: 40 GB if anyone believed it.
Bytes HugePng() {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    PutBigEndian32(header, kHugeSide);
    PutBigEndian32(header, kHugeSide);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PutChunk(png, "IEND", {});
    return png;
}

// Rewrites a box2i attribute of an EXR header in place to 0..side-1 both ways.
bool PatchWindow(Bytes& exr, const std::string& name, int side) {
    const std::string key = name + std::string(1, '\0') + "box2i" + std::string(1, '\0');
    const auto at = std::search(exr.begin(), exr.end(), key.begin(), key.end());
    if (at == exr.end()) return false;
    const size_t value = size_t(at - exr.begin()) + key.size() + 4;  // past the size word
    const int32_t box[4] = {0, 0, side - 1, side - 1};
    std::memcpy(exr.data() + value, box, sizeof box);
    return true;
}

// Offset just past the attribute list of an EXR header (name, type, size, value, ...,
// then an empty name), or 0 when it does not parse.
size_t ExrHeaderEnd(const Bytes& exr) {
    size_t at = 8;  // magic and version
    while (at < exr.size() && exr[at] != 0) {
        const auto name_end = std::find(exr.begin() + at, exr.end(), 0);
        const auto type_end = std::find(name_end + 1, exr.end(), 0);
        if (type_end == exr.end() || exr.end() - type_end < 5) return 0;
        int32_t size;
        std::memcpy(&size, &*(type_end + 1), sizeof size);
        at = size_t(type_end - exr.begin()) + 1 + sizeof size + size_t(size);
    }
    return at < exr.size() ? at + 1 : 0;
}

// An EXR whose windows claim 100000 x 100000: a DWAB header (256 rows a chunk, so the
// chunk offset table a reader checks stays small), the table zeroed, and no pixels.
bool HugeExr(const Bytes& dwab, Bytes& out) {
    out = dwab;
    const size_t header_end = ExrHeaderEnd(out);
    if (header_end == 0 || !PatchWindow(out, "dataWindow", kHugeSide) ||
        !PatchWindow(out, "displayWindow", kHugeSide)) {
        return false;
    }
    constexpr size_t kRowsPerChunk = 256;
    out.resize(header_end);
    out.resize(header_end + (kHugeSide + kRowsPerChunk - 1) / kRowsPerChunk * sizeof(uint64_t));
    return true;
}

// A well-formed PNG header at the default pixel limit, 16384 x 8192, 16-bit RGBA,
// with one empty image-data chunk: 1 GiB of samples if anyone allocated and filled it.
Bytes AtLimitPng() {
    Bytes png = HugePng();
    const uint8_t header[] = {0, 0, 0x40, 0, 0, 0, 0x20, 0, 16, 6};
    std::copy(std::begin(header), std::end(header), png.begin() + 16);
    const Bytes body(png.begin() + 12, png.begin() + 29);
    png.erase(png.begin() + 29, png.begin() + 33);
    Bytes crc;
    PutBigEndian32(crc, Crc32(body));
    png.insert(png.begin() + 29, crc.begin(), crc.end());
    return png;
}

// A 64-channel TIFF whose header claims 4096 x 4096: its own 8 x 8 strips, the
// size words rewritten. 4 GiB of decoding counted by channel.
bool WideTiff(const std::string& path, Bytes& out) {
    OIIO::ImageBuf buf(OIIO::ImageSpec(8, 8, 64, OIIO::TypeDesc::UINT8));
    buf.specmod().attribute("compression", "none");
    if (!Write(buf, path)) return false;
    out = ReadFile(path);
    // Little-endian IFD at the offset in the header: 12-byte entries after a count.
    uint32_t ifd;
    std::memcpy(&ifd, out.data() + 4, 4);
    uint16_t count;
    std::memcpy(&count, out.data() + ifd, 2);
    int patched = 0;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t* entry = out.data() + ifd + 2 + 12 * i;
        uint16_t tag, type;
        std::memcpy(&tag, entry, 2);
        std::memcpy(&type, entry + 2, 2);
        if (tag != 256 && tag != 257) continue;  // ImageWidth, ImageLength
        const uint32_t side = 4096;
        if (type == 3) {
            const uint16_t short_side = side;
            std::memcpy(entry + 8, &short_side, 2);
        } else {
            std::memcpy(entry + 8, &side, 4);
        }
        ++patched;
    }
    return patched == 2;
}

// Headers of formats the command does not read, each with what made its decoder
// crash, hang or allocate: an SGI image of 65535 x 65535 x 4 in RLE, a DPX whose
// user data claims 2 GiB, and an RLA (a format with no signature) named .png.
Bytes SgiHeader() {
    Bytes sgi = {0x01, 0xda, 1, 1, 0, 3, 0xff, 0xff, 0xff, 0xff, 0, 4};
    sgi.resize(512 + 64, 0x7f);
    return sgi;
}

Bytes DpxHeader() {
    Bytes dpx(2048, 0);
    const char magic[] = "SDPX";
    std::copy(magic, magic + 4, dpx.begin());
    const auto put = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) dpx[at + k] = uint8_t(v >> (24 - 8 * k));
    };
    put(4, 2048);  // image data offset
    std::copy(magic, magic + 4, dpx.begin() + 8);
    dpx[8] = 'V', dpx[9] = '2', dpx[10] = '.', dpx[11] = '0';
    put(16, 2048 + 64);   // file size
    put(24, 1664);        // generic header
    put(28, 384);         // industry header
    put(32, 0x7ffffff0);  // user data
    return dpx;
}

Bytes RlaHeader() {
    Bytes rla(740 + 64, 0);
    const uint8_t window[] = {0, 0, 0xff, 0xff, 0, 0, 0xff, 0xff};  // -ish 65535 both ways
    std::copy(std::begin(window), std::end(window), rla.begin());
    std::copy(std::begin(window), std::end(window), rla.begin() + 8);
    rla[18] = 0xff, rla[19] = 0xfe;  // revision
    return rla;
}

Bytes FirstHalf(const Bytes& bytes) {
    return Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2);
}

// Float alpha holding NaN at (2, 2) and +infinity at (29, 29), finite elsewhere.
OIIO::ImageBuf NanAlpha() {
    OIIO::ImageBuf buf = Disc(OIIO::TypeDesc::FLOAT);
    const float nan_pixel[4] = {0.8f, 0.4f, 0.2f, std::numeric_limits<float>::quiet_NaN()};
    const float inf_pixel[4] = {0.8f, 0.4f, 0.2f, std::numeric_limits<float>::infinity()};
    buf.setpixel(2, 2, nan_pixel);
    buf.setpixel(kSide - 3, kSide - 3, inf_pixel);
    return buf;
}

// Float alpha of 3e38 over a 16 x 16 block in the middle, 0 around it: finite, but
// the box sums of Choke Matte 5 would overflow to infinity with it.
OIIO::ImageBuf HugeAlpha() {
    OIIO::ImageBuf buf(OIIO::ImageSpec(kSide, kSide, 4, OIIO::TypeDesc::FLOAT));
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
            const float pixel[4] = {0.5f, 0.5f, 0.5f, inside ? 3e38f : 0.0f};
            buf.setpixel(x, y, pixel);
        }
    }
    return buf;
}

// The disc placed at x = 2147483600, 8 pixels short of the 32-bit limit; TIFF keeps
// the position as a fraction, and OpenImageIO reads it back as x = -2^31.
OIIO::ImageBuf FarOut() {
    OIIO::ImageBuf buf = Disc(OIIO::TypeDesc::UINT8);
    buf.specmod().x = 2147483600;
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    if (!Write(Disc(OIIO::TypeDesc::UINT8), dir + "disc.png") ||
        !Write(Disc(OIIO::TypeDesc::HALF), dir + "disc.exr") ||
        !Write(NanAlpha(), dir + "nan_alpha.exr") || !Write(HugeAlpha(), dir + "huge_alpha.exr") ||
        !Write(FarOut(), dir + "far_out.tif")) {
        return 1;
    }
    WriteFile(dir + "truncated.png", FirstHalf(ReadFile(dir + "disc.png")));
    WriteFile(dir + "truncated.exr", FirstHalf(ReadFile(dir + "disc.exr")));
    WriteFile(dir + "huge.png", HugePng());
    WriteFile(dir + "at_limit.png", AtLimitPng());
    Bytes wide;
    if (!WideTiff(dir + "wide.tif", wide)) {
        std::fprintf(stderr, "wide.tif: size words not found\n");
        return 1;
    }
    WriteFile(dir + "wide.tif", wide);
    WriteFile(dir + "sgi_header.sgi", SgiHeader());
    WriteFile(dir + "dpx_user_data.dpx", DpxHeader());
    WriteFile(dir + "rla_named.png", RlaHeader());
    OIIO::ImageBuf dwab = Disc(OIIO::TypeDesc::HALF);
    dwab.specmod().attribute("compression", "dwab");
    const std::string dwab_path = dir + "huge.exr";
    Bytes huge_exr;
    if (!Write(dwab, dwab_path) || !HugeExr(ReadFile(dwab_path), huge_exr)) {
        std::fprintf(stderr, "disc.exr: header not understood\n");
        return 1;
    }
    WriteFile(dir + "huge.exr", huge_exr);
    const std::string text = "This is a text file, not a plug-in.\n";
    WriteFile(dir + "not_a_plugin.lmx", Bytes(text.begin(), text.end()));
    return 0;
}
