// An OpenEXR file's parts from their headers: each one's data window and channel
// list, every attribute's size checked against the file before the library reads
// it (OpenEXR allocates what an attribute claims).
#include <algorithm>
#include <string>

#include "imagefile/headers/claims.h"

namespace {

constexpr uint32_t kMultipart = 0x1000;
constexpr size_t kLongestName = 255;
constexpr int kHalf = 1;

// The null-terminated name at `at`, and `at` moved past it.
std::string NameAt(HeaderBytes& bytes, uint64_t& at) {
    std::string name;
    for (uint8_t c; (c = bytes.u8(at++)) != 0;) {
        if (name.size() == kLongestName) throw HeaderError("the OpenEXR header is damaged");
        name += char(c);
    }
    return name;
}

// A channel list's channels: names, then a type, linearity, reserved bytes and two
// sampling rates each. Sets `all_half` when every channel is half.
int ChannelsAt(HeaderBytes& bytes, uint64_t at, uint64_t end, bool& all_half) {
    int channels = 0;
    all_half = true;
    while (at < end && bytes.u8(at) != 0) {
        NameAt(bytes, at);
        all_half &= bytes.i32(at, Order::Little) == kHalf;
        at += 16;
        ++channels;
    }
    return channels;
}

// The part whose header starts at `at`, and `at` moved past its end.
ClaimedImage PartAt(HeaderBytes& bytes, uint64_t& at) {
    ClaimedImage part{0, 0, 1, 16, true};
    for (;;) {
        const std::string name = NameAt(bytes, at);
        if (name.empty()) return part;
        const std::string type = NameAt(bytes, at);
        const int32_t size = bytes.i32(at, Order::Little);
        at += 4;
        if (size < 0 || !bytes.has(at, uint64_t(size))) throw CutShort{};
        if (name == "dataWindow" && type == "box2i" && size == 16) {
            const int64_t x_min = bytes.i32(at, Order::Little),
                          y_min = bytes.i32(at + 4, Order::Little);
            part.width = int64_t(bytes.i32(at + 8, Order::Little)) - x_min + 1;
            part.height = int64_t(bytes.i32(at + 12, Order::Little)) - y_min + 1;
        } else if (name == "channels" && type == "chlist") {
            bool all_half;
            part.channels = std::max(1, ChannelsAt(bytes, at, at + uint64_t(size), all_half));
            part.bits = all_half ? 16 : 32;
        }
        at += uint64_t(size);
    }
}

}  // namespace

void ClaimsOfOpenExr(HeaderBytes& bytes, const Claim& claim) {
    const bool multipart = bytes.u32(4, Order::Little) & kMultipart;
    uint64_t at = 8;  // past the magic number and the version
    do {
        claim(PartAt(bytes, at));
    } while (multipart && bytes.u8(at) != 0);  // an empty header ends the parts
}
