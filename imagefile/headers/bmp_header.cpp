// A BMP's size and pixel storage from its file and info headers.
#include "imagefile/headers/bmp_header.h"

#include <cstdlib>
#include <string>

#include "imagefile/headers/claims.h"

namespace {

constexpr uint64_t kInfoAt = 14;  // past the file header
constexpr uint32_t kCoreInfoSize = 12;
constexpr uint32_t kCompressionAt = 30;
// Run-length coded bitmaps, 8 and 4 bits: the reader decodes them whole while it opens.
constexpr uint32_t kRle8 = 1, kRle4 = 2;

}  // namespace

BmpHeader BmpHeaderOf(HeaderBytes& bytes) {
    BmpHeader h;
    h.info_size = bytes.u32(kInfoAt, Order::Little);
    int64_t height;
    if (h.info_size == kCoreInfoSize) {
        h.width = bytes.u16(18, Order::Little);
        height = bytes.u16(20, Order::Little);
        h.bit_count = bytes.u16(24, Order::Little);
    } else {
        h.width = std::llabs(bytes.i32(18, Order::Little));
        height = bytes.i32(22, Order::Little);
        h.bit_count = bytes.u16(28, Order::Little);
        if (h.info_size >= kCompressionAt - kInfoAt + 4) {
            h.compression = bytes.u32(kCompressionAt, Order::Little);
        }
    }
    h.top_down = height < 0;
    h.height = std::llabs(height);
    return h;
}

void ClaimsOfBmp(HeaderBytes& bytes, const Claim& claim) {
    const BmpHeader h = BmpHeaderOf(bytes);
    const bool run_length = h.compression == kRle8 || h.compression == kRle4;
    // Runs are of palette indices; OpenImageIO's reader crashes on runs of wider pixels.
    if (run_length && h.bit_count > 8) {
        throw HeaderError("the BMP header claims run-length coded pixels of " +
                          std::to_string(h.bit_count) + " bits");
    }
    // Palette images may be gray; 32 bits may leave the fourth byte unused.
    claim({h.width, h.height, h.bit_count <= 8 ? 1 : 3, 8, false, run_length});
}
