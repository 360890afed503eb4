// An icon file's directory: every icon's size as listed, and as the PNG or bitmap
// header its data starts with says, which is what the reader goes by.
#include <cstdlib>

#include "imagefile/headers/claims.h"

namespace {

constexpr uint64_t kEntriesAt = 6, kEntryBytes = 16;
constexpr int kChannels = 4;
constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint32_t kCoreInfoSize = 12;

// A listed side of 0 is 256.
int64_t Side(uint8_t listed) { return listed == 0 ? 256 : listed; }

// The image an icon's data starts with: a PNG, or a bitmap info header whose height
// covers the color rows and the mask's.
void ClaimData(HeaderBytes& bytes, uint64_t at, const Claim& claim) {
    if (bytes.holds(at, kPngSignature)) {
        claim(PngImageAt(bytes, at));
        return;
    }
    const bool core = bytes.u32(at, Order::Little) == kCoreInfoSize;
    const int64_t width =
        core ? bytes.u16(at + 4, Order::Little) : std::llabs(bytes.i32(at + 4, Order::Little));
    const int64_t rows =
        core ? bytes.u16(at + 6, Order::Little) : std::llabs(bytes.i32(at + 8, Order::Little));
    claim({width, (rows + 1) / 2, kChannels, 8});
}

}  // namespace

void ClaimsOfIco(HeaderBytes& bytes, const Claim& claim) {
    const int count = bytes.u16(4, Order::Little);
    for (int i = 0; i < count; ++i) {
        const uint64_t entry = kEntriesAt + uint64_t(i) * kEntryBytes;
        try {
            claim({Side(bytes.u8(entry)), Side(bytes.u8(entry + 1)), kChannels, 8});
            ClaimData(bytes, bytes.u32(entry + 12, Order::Little), claim);
        } catch (const CutShort&) {
            return;  // the reader's to refuse when it gets there
        } catch (const HeaderError&) {
            // An icon whose PNG does not start with its header: the reader's too.
        }
    }
}
