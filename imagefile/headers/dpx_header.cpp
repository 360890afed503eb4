// A DPX file's image elements from its generic and image headers, in the byte
// order its magic number gives.
#include <string>

#include "imagefile/headers/claims.h"

namespace {

constexpr uint32_t kUndefined = 0xffffffff;
constexpr uint64_t kFileSizeAt = 16, kUserDataAt = 32;
constexpr uint64_t kPixelsPerLineAt = 772, kLinesAt = 776;
constexpr uint64_t kElementAt = 780, kElementBytes = 72;
constexpr int kMostElements = 8;
constexpr uint8_t kUndefinedDescriptor = 0xff;

Order OrderOf(HeaderBytes& bytes) { return bytes.u8(0) == 'S' ? Order::Big : Order::Little; }

// Channels by element descriptor: one component, RGB, RGBA and ABGR, the video
// layouts, and the user-defined 2 to 8 components.
int ChannelsOf(uint8_t descriptor) {
    switch (descriptor) {
        case 50:
            return 3;
        case 51:
        case 52:
            return 4;
        case 100:
            return 2;  // CbYCrY
        case 101:
        case 102:
            return 3;  // CbYACrYA, CbYCr
        case 103:
            return 4;  // CbYCrA
        default:
            return descriptor >= 150 && descriptor <= 156 ? descriptor - 148 : 1;
    }
}

}  // namespace

void ClaimsOfDpx(HeaderBytes& bytes, const Claim& claim) {
    const Order order = OrderOf(bytes);
    // The reader makes room for the user data its header claims before it reads a
    // pixel: the claim must fit in the file.
    const uint32_t user_data = bytes.u32(kUserDataAt, order);
    if (user_data != kUndefined && user_data > bytes.size()) {
        throw HeaderError("the DPX header claims " + std::to_string(user_data) +
                          " bytes of user data in a file of " + std::to_string(bytes.size()));
    }
    const uint32_t width = bytes.u32(kPixelsPerLineAt, order);
    const uint32_t height = bytes.u32(kLinesAt, order);
    // Every element whose descriptor is defined, as the reader takes them, whatever
    // the header's count of elements says.
    for (int e = 0; e < kMostElements; ++e) {
        const uint64_t element = kElementAt + uint64_t(e) * kElementBytes;
        if (bytes.u8(element + 20) == kUndefinedDescriptor) continue;
        const int bits = bytes.u8(element + 23);
        claim({width, height, ChannelsOf(bytes.u8(element + 20)),
               bits <= 8    ? 8
               : bits <= 16 ? 16
                            : 32,
               bits > 16});
    }
}

uint64_t DpxFileSize(HeaderBytes& bytes) {
    const uint32_t size = bytes.u32(kFileSizeAt, OrderOf(bytes));
    return size == kUndefined ? 0 : size;
}
