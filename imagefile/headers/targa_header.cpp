// A Targa file's size from its 18-byte header.
#include "imagefile/headers/claims.h"

namespace {

constexpr uint8_t kGray = 3, kGrayRle = 11;

}  // namespace

void ClaimsOfTarga(HeaderBytes& bytes, const Claim& claim) {
    const uint8_t type = bytes.u8(2);
    claim({bytes.u16(12, Order::Little), bytes.u16(14, Order::Little),
           type == kGray || type == kGrayRle ? 1 : 3, 8});
}
