// A PNG's size from its image header (IHDR), which must be its first chunk.
#include "imagefile/headers/claims.h"

namespace {

constexpr uint32_t kIhdr = 0x49484452;  // "IHDR"
constexpr uint32_t kIhdrSize = 13;

// Channels by color type: gray, -, RGB, palette (RGB at least), gray + alpha, -, RGBA.
constexpr int kChannels[] = {1, 1, 3, 3, 2, 1, 4};

}  // namespace

ClaimedImage PngImageAt(HeaderBytes& bytes, uint64_t at) {
    if (bytes.u32(at + 8, Order::Big) != kIhdrSize || bytes.u32(at + 12, Order::Big) != kIhdr) {
        throw HeaderError("the PNG file does not begin with its image header (IHDR)");
    }
    const uint8_t depth = bytes.u8(at + 24);
    const uint8_t color = bytes.u8(at + 25);
    return {bytes.u32(at + 16, Order::Big), bytes.u32(at + 20, Order::Big),
            color < std::size(kChannels) ? kChannels[color] : 1, depth == 16 ? 16 : 8};
}

void ClaimsOfPng(HeaderBytes& bytes, const Claim& claim) { claim(PngImageAt(bytes, 0)); }
