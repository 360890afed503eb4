// An OpenEXR file's parts from their headers: each one's data window and channel
// list. The attributes are walked as the OpenEXR library reads them (a value of a
// fixed type takes its own size whatever its size field says; a channel list runs
// to its empty name), and every value the library allocates by what it claims (a
// string, an opaque value, a preview's pixels, the chunk offset table) must lie
// inside the file, which it then must hold anyway.
#include <algorithm>
#include <cstring>
#include <string>

#include "imagefile/headers/claims.h"

namespace {

constexpr uint32_t kTiled = 0x200, kLongNames = 0x400, kMultipart = 0x1000;
constexpr size_t kShortName = 31, kLongName = 255;
constexpr int kHalf = 1;

// The sizes of the values of fixed size, by type name.
struct FixedType {
    const char* name;
    int bytes;
};
constexpr FixedType kFixed[] = {
    {"box2f", 16},
    {"box2i", 16},
    {"chromaticities", 32},
    {"compression", 1},
    {"deepImageState", 1},
    {"double", 8},
    {"envmap", 1},
    {"float", 4},
    {"int", 4},
    {"keycode", 28},
    {"lineOrder", 1},
    {"m33d", 72},
    {"m33f", 36},
    {"m44d", 128},
    {"m44f", 64},
    {"rational", 8},
    {"tiledesc", 9},
    {"timecode", 8},
    {"v2d", 16},
    {"v2f", 8},
    {"v2i", 8},
    {"v3d", 24},
    {"v3f", 12},
    {"v3i", 12},
};

// Scan lines a chunk holds, by compression: none, RLE, ZIPS, ZIP, PIZ, PXR24, B44,
// B44A, DWAA, DWAB.
constexpr int kChunkLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};

// The name at `at`, of at most `longest` characters and its terminating zero, and
// `at` moved past it.
std::string NameAt(HeaderBytes& bytes, uint64_t& at, size_t longest) {
    std::string name;
    for (uint8_t c; (c = bytes.u8(at++)) != 0;) {
        if (name.size() == longest) throw HeaderError("the OpenEXR header is damaged");
        name += char(c);
    }
    return name;
}

// A channel list from `at`, and `at` moved past its empty name.
void ChannelsAt(HeaderBytes& bytes, uint64_t& at, ClaimedImage& part) {
    int channels = 0;
    bool all_half = true;
    while (!NameAt(bytes, at, kLongName).empty()) {
        all_half &= bytes.i32(at, Order::Little) == kHalf;
        at += 16;  // type, linearity, reserved, two sampling rates
        ++channels;
    }
    part.channels = std::max(1, channels);
    part.bits = all_half ? 16 : 32;
}

// Where a value of `type` with the size field `size` ends, from `at`.
uint64_t ValueEnd(HeaderBytes& bytes, const std::string& type, uint64_t at, uint32_t size) {
    for (const FixedType& t : kFixed) {
        if (type == t.name) return at + uint64_t(t.bytes);
    }
    if (type == "preview") {  // its width and height, then as many RGBA pixels
        const uint64_t pixels =
            uint64_t(bytes.u32(at, Order::Little)) * bytes.u32(at + 4, Order::Little);
        if (pixels > bytes.size() / 4 || !bytes.has(at + 8, 4 * pixels)) throw CutShort{};
        return at + 8 + 4 * pixels;
    }
    if (type == "stringvector") {  // strings of their own lengths, as far as the size goes
        uint64_t end = at;
        while (end - at < size) {
            const int32_t length = bytes.i32(end, Order::Little);
            if (length < 0 || !bytes.has(end + 4, uint64_t(length))) throw CutShort{};
            end += 4 + uint64_t(length);
        }
        return end;
    }
    if (!bytes.has(at, size)) throw CutShort{};
    return at + size;
}

// A part's header and what its reader sizes by it.
struct Part {
    ClaimedImage image{0, 0, 1, 16, true};
    int compression = 0;
    bool tiled = false;
    uint32_t tile_width = 0, tile_height = 0;
    int64_t chunks = -1;  // as its chunkCount says, where it does

    // The entries of its chunk offset table: every scan-line block or tile of the
    // first level.
    uint64_t TableEntries() const {
        if (chunks >= 0) return uint64_t(chunks);
        if (image.width <= 0 || image.height <= 0) return 0;
        const auto blocks = [](int64_t side, int64_t block) {
            return uint64_t((side + block - 1) / block);
        };
        if (tiled) {
            return tile_width && tile_height
                       ? blocks(image.width, tile_width) * blocks(image.height, tile_height)
                       : 0;
        }
        const int lines = compression >= 0 && compression < int(std::size(kChunkLines))
                              ? kChunkLines[compression]
                              : 1;
        return blocks(image.height, lines);
    }
};

// The part whose header starts at `at`, and `at` moved past its end.
Part PartAt(HeaderBytes& bytes, uint64_t& at, size_t longest, bool tiled) {
    Part part;
    part.tiled = tiled;
    for (std::string name; !(name = NameAt(bytes, at, longest)).empty();) {
        const std::string type = NameAt(bytes, at, longest);
        const int32_t size = bytes.i32(at, Order::Little);
        if (size < 0) throw HeaderError("the OpenEXR header is damaged");
        at += 4;
        const uint64_t value = at;
        if (type == "chlist") {
            ChannelsAt(bytes, at, part.image);
            continue;
        }
        at = ValueEnd(bytes, type, value, uint32_t(size));
        if (name == "dataWindow" && type == "box2i") {
            const int64_t x_min = bytes.i32(value, Order::Little);
            const int64_t y_min = bytes.i32(value + 4, Order::Little);
            part.image.width = int64_t(bytes.i32(value + 8, Order::Little)) - x_min + 1;
            part.image.height = int64_t(bytes.i32(value + 12, Order::Little)) - y_min + 1;
        } else if (name == "compression" && type == "compression") {
            part.compression = bytes.u8(value);
        } else if (name == "tiles" && type == "tiledesc") {
            part.tiled = true;
            part.tile_width = bytes.u32(value, Order::Little);
            part.tile_height = bytes.u32(value + 4, Order::Little);
        } else if (name == "chunkCount" && type == "int") {
            part.chunks = std::max(0, bytes.i32(value, Order::Little));
        }
    }
    return part;
}

}  // namespace

void ClaimsOfOpenExr(HeaderBytes& bytes, const Claim& claim) {
    const uint32_t flags = bytes.u32(4, Order::Little);
    const bool multipart = flags & kMultipart;
    const size_t longest = flags & kLongNames ? kLongName : kShortName;
    uint64_t at = 8;  // past the magic number and the version
    uint64_t entries = 0;
    do {
        const Part part = PartAt(bytes, at, longest, !multipart && (flags & kTiled));
        claim(part.image);
        entries += part.TableEntries();
    } while (multipart && bytes.u8(at) != 0);  // an empty header ends the parts
    if (multipart) ++at;
    // The library allocates the chunk offset tables before it reads them.
    if (entries > bytes.size() / 8 || !bytes.has(at, 8 * entries)) throw CutShort{};
}
