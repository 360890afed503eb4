// A TIFF's pages from its chain of image file directories, classic or BigTIFF:
// each one's width, length, samples and their bits and format.
#include <algorithm>
#include <cstdint>
#include <set>

#include "imagefile/headers/claims.h"

namespace {

constexpr uint16_t kBigTiff = 43;
constexpr uint16_t kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258,
                   kSamplesPerPixel = 277, kSampleFormat = 339;
constexpr uint16_t kFloatFormat = 3;
constexpr uint16_t kByte = 1, kShort = 3, kLong8 = 16;
// Far more pages than any file holds; a chain longer than this is not followed.
constexpr int kMostDirectories = 1 << 16;

// Where a directory's entries and their fields lie, classic or BigTIFF.
struct Layout {
    Order order;
    bool big;
    uint64_t count_bytes() const { return big ? 8 : 2; }
    uint64_t entry_bytes() const { return big ? 20 : 12; }
    uint64_t value_at() const { return big ? 12 : 8; }
    uint64_t offset(HeaderBytes& bytes, uint64_t at) const {
        return big ? bytes.u64(at, order) : bytes.u32(at, order);
    }
};

// An entry's first value, of its own type, read where it is kept: in the entry
// when it fits there, else at the offset the entry holds.
uint64_t FirstValue(HeaderBytes& bytes, const Layout& l, uint64_t entry) {
    const uint16_t type = bytes.u16(entry + 2, l.order);
    const uint64_t count = l.offset(bytes, entry + 4);
    const uint64_t size = type == kByte ? 1 : type == kShort ? 2 : type == kLong8 ? 8 : 4;
    const uint64_t room = l.big ? 8 : 4;
    const uint64_t at =
        count <= room / size ? entry + l.value_at() : l.offset(bytes, entry + l.value_at());
    switch (size) {
        case 1:
            return bytes.u8(at);
        case 2:
            return bytes.u16(at, l.order);
        case 8:
            return bytes.u64(at, l.order);
    }
    return bytes.u32(at, l.order);
}

// The same, or `otherwise` where the values lie outside the file: the reader makes
// do without them, and the fewest bits are the smaller claim.
uint64_t FirstValueOr(HeaderBytes& bytes, const Layout& l, uint64_t entry, uint64_t otherwise) {
    try {
        return FirstValue(bytes, l, entry);
    } catch (const CutShort&) {
        return otherwise;
    }
}

// The page the directory at `at` describes; false where it gives no size. Sets `next`
// to the next directory's offset. The directories of a file lie side by side, so
// their entries take no more than the file's bytes: `left` is what remains of them,
// and a directory of more is not read.
bool PageAt(HeaderBytes& bytes, const Layout& l, uint64_t at, ClaimedImage& page, uint64_t& next,
            uint64_t& left) {
    const uint64_t count = l.big ? bytes.u64(at, l.order) : bytes.u16(at, l.order);
    const uint64_t first = at + l.count_bytes();
    if (count > left / l.entry_bytes()) throw CutShort{};
    left -= count * l.entry_bytes();
    bool width = false, length = false;
    uint64_t bits = 1, format = 1;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = first + i * l.entry_bytes();
        switch (bytes.u16(entry, l.order)) {
            case kImageWidth:
                page.width = int64_t(std::min<uint64_t>(FirstValue(bytes, l, entry), INT64_MAX));
                width = true;
                break;
            case kImageLength:
                page.height = int64_t(std::min<uint64_t>(FirstValue(bytes, l, entry), INT64_MAX));
                length = true;
                break;
            case kSamplesPerPixel:
                page.channels =
                    int(std::clamp<uint64_t>(FirstValueOr(bytes, l, entry, 1), 1, 1 << 16));
                break;
            case kBitsPerSample:
                bits = FirstValueOr(bytes, l, entry, 1);
                break;
            case kSampleFormat:
                format = FirstValueOr(bytes, l, entry, 1);
                break;
        }
    }
    page.bits = bits <= 8 ? 8 : bits <= 16 ? 16 : 32;
    page.real = format == kFloatFormat;
    next = l.offset(bytes, first + count * l.entry_bytes());
    return width && length;
}

}  // namespace

void ClaimsOfTiff(HeaderBytes& bytes, const Claim& claim) {
    const Layout l{bytes.u8(0) == 'I' ? Order::Little : Order::Big,
                   bytes.u16(2, bytes.u8(0) == 'I' ? Order::Little : Order::Big) == kBigTiff};
    uint64_t at = l.big ? bytes.u64(8, l.order) : bytes.u32(4, l.order);
    std::set<uint64_t> seen;
    uint64_t left = bytes.size();
    for (int pages = 0; at != 0 && pages < kMostDirectories && seen.insert(at).second; ++pages) {
        ClaimedImage page;
        uint64_t next = 0;
        try {
            if (PageAt(bytes, l, at, page, next, left)) claim(page);
        } catch (const CutShort&) {
            if (pages == 0) throw;  // the first directory is needed to open the file
            return;                 // later pages are the reader's to refuse
        }
        at = next;
    }
}
