// A JPEG's frames from their frame headers (SOF): the markers walked as libjpeg
// walks them, past the entropy-coded data of each scan, up to the end of the image.
#include <algorithm>

#include "imagefile/headers/claims.h"

namespace {

constexpr uint8_t kMarker = 0xff;
constexpr uint8_t kStuffed = 0x00;  // a 0xff inside entropy-coded data
constexpr uint8_t kEndOfImage = 0xd9;

// Markers without a length: restart markers, the start of the image, TEM.
bool StandsAlone(uint8_t code) { return (code >= 0xd0 && code <= 0xd8) || code == 0x01; }

// Frame headers of every coding: baseline, extended, progressive, lossless,
// hierarchical, arithmetic. 0xc4 (Huffman tables), 0xc8 (reserved) and 0xcc
// (arithmetic conditioning) are not.
bool IsFrameHeader(uint8_t code) {
    return code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
}

// Progressive frames, Huffman or arithmetic coded: libjpeg holds every coefficient
// of the image from the start.
bool IsProgressive(uint8_t code) { return (code & 0xf3) == 0xc2; }

}  // namespace

void ClaimsOfJpeg(HeaderBytes& bytes, const Claim& claim) {
    bool claimed = false;
    try {
        uint64_t at = 2;  // past the start of the image
        for (;;) {
            // Anything between segments and a scan's data up to the next marker is
            // skipped, fill bytes and stuffed bytes with it, as libjpeg does.
            at = bytes.find(at, kMarker);
            while (bytes.u8(at) == kMarker) ++at;
            const uint8_t code = bytes.u8(at++);
            if (code == kEndOfImage) break;
            if (code == kStuffed || StandsAlone(code)) continue;
            const uint16_t length = bytes.u16(at, Order::Big);
            if (IsFrameHeader(code)) {
                const int components = bytes.u8(at + 7);
                claim({bytes.u16(at + 5, Order::Big), bytes.u16(at + 3, Order::Big),
                       std::clamp(components, 1, 3), 8, false, IsProgressive(code)});
                claimed = true;
            }
            at += std::max<uint16_t>(length, 2);
        }
    } catch (const CutShort&) {
        // The data after the first frame header is libjpeg's to find missing.
        if (!claimed) throw;
    }
    if (!claimed) throw HeaderError("the JPEG file holds no frame header");
}
