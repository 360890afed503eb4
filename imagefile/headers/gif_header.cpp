// A GIF's logical screen and every frame's image descriptor: the blocks walked as
// giflib walks them, each one's sub-blocks skipped by their lengths.
#include "imagefile/headers/claims.h"

namespace {

constexpr uint8_t kImage = 0x2c;
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kColorTable = 0x80;  // the flag of a descriptor with a color table
constexpr int kChannels = 4;           // the reader's canvas is RGBA, whatever the file holds

// Past a color table, where a descriptor's flags say there is one.
uint64_t PastColorTable(uint64_t at, uint8_t flags) {
    return flags & kColorTable ? at + (uint64_t(3) << ((flags & 7) + 1)) : at;
}

uint64_t PastSubBlocks(HeaderBytes& bytes, uint64_t at) {
    for (uint8_t size; (size = bytes.u8(at)) != 0;) at += 1 + uint64_t(size);
    return at + 1;
}

}  // namespace

void ClaimsOfGif(HeaderBytes& bytes, const Claim& claim) {
    // The screen: the canvas every frame is drawn on.
    claim({bytes.u16(6, Order::Little), bytes.u16(8, Order::Little), kChannels, 8, false, true});
    uint64_t at = PastColorTable(13, bytes.u8(10));
    try {
        for (;;) {
            const uint8_t block = bytes.u8(at++);
            if (block == kExtension) {
                at = PastSubBlocks(bytes, at + 1);  // past its label
            } else if (block == kImage) {
                claim({bytes.u16(at + 4, Order::Little), bytes.u16(at + 6, Order::Little),
                       kChannels, 8});
                // Past the color table and the LZW code size, the image data.
                at = PastSubBlocks(bytes, PastColorTable(at + 9, bytes.u8(at + 8)) + 1);
            } else {
                return;  // the trailer, or what giflib stops at too
            }
        }
    } catch (const CutShort&) {
        // Frames cut short are the reader's to refuse.
    }
}
