// Walking a Windows resource directory: three levels of tables, then data entries.
#include "resources/resource_directory.h"

namespace {

constexpr size_t kTableHeaderSize = 16;
constexpr size_t kTableEntrySize = 8;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr int kLevels = 3;  // type, name, language

// State shared by one walk. The Walk owns nothing: the pointers are the caller's, and leaves and
// error are written through them even though the functions take the Walk as const.
struct Walk {
    const uint8_t* dir;
    size_t size;
    std::vector<ResourceLeaf>* leaves;
    std::string* error;
};

// Subtracts instead of adding, so a huge offset or length cannot wrap around and pass. With size
// 100, offset 96 and length 8 fail because only 4 bytes are left; offset 100 with length 0 fits.
bool Fits(const Walk& w, size_t offset, size_t length) {
    return offset <= w.size && length <= w.size - offset;
}

// Reads little-endian without a bounds check, as U32 does; callers must have passed the range
// through Fits first.
uint16_t U16(const Walk& w, size_t offset) {
    return uint16_t(w.dir[offset] | w.dir[offset + 1] << 8);
}

uint32_t U32(const Walk& w, size_t offset) {
    return U16(w, offset) | uint32_t(U16(w, offset + 2)) << 16;
}

bool Fail(const Walk& w, const std::string& message) {
    *w.error = message;
    return false;
}

// A name is a count of UTF-16 units followed by the units.
bool ReadName(const Walk& w, size_t offset, std::string* name) {
    if (!Fits(w, offset, 2)) return Fail(w, "resource name outside the directory");
    const size_t units = U16(w, offset);
    if (!Fits(w, offset + 2, 2 * units)) return Fail(w, "resource name outside the directory");
    for (size_t i = 0; i < units; ++i) {
        const uint16_t unit = U16(w, offset + 2 + 2 * i);
        name->push_back(unit < 0x80 ? char(unit) : '?');
    }
    return true;
}

// The leaf comes in by value with type, name and language already set by ReadKey on the way down;
// only the data entry's own fields are added here.
bool ReadLeaf(const Walk& w, uint32_t offset, ResourceLeaf leaf) {
    if (!Fits(w, offset, kDataEntrySize))
        return Fail(w, "resource data entry outside the directory");
    leaf.entry_offset = offset;
    leaf.data_rva = U32(w, offset);
    leaf.size = U32(w, offset + 4);
    leaf.code_page = U32(w, offset + kDataEntryCodePage);
    w.leaves->push_back(leaf);
    return true;
}

// Type and name are numbers or texts; a language is a number.
bool ReadKey(const Walk& w, int level, uint32_t key, ResourceLeaf* leaf) {
    if (level == kLevels - 1) {
        if (key & kHighBit) return Fail(w, "resource language given by name");
        leaf->language = uint16_t(key);
        return true;
    }
    ResourceKey& slot = level == 0 ? leaf->type : leaf->name;
    if (key & kHighBit) {
        slot.named = true;
        return ReadName(w, key & ~kHighBit, &slot.name);
    }
    // Keeps the low 16 bits of the key; a number with higher bits set is cut, not refused.
    slot.id = uint16_t(key);
    return true;
}

bool ReadTable(const Walk& w, uint32_t offset, int level, const ResourceLeaf& path) {
    if (!Fits(w, offset, kTableHeaderSize)) return Fail(w, "resource table outside the directory");
    // Named entries are counted at 12 and numbered ones at 14. They form one run of 8-byte
    // entries, so 1 named and 2 numbered give 3 entries in 24 bytes.
    const size_t count = size_t(U16(w, offset + 12)) + U16(w, offset + 14);
    const size_t first = offset + kTableHeaderSize;
    if (!Fits(w, first, count * kTableEntrySize))
        return Fail(w, "resource table outside the directory");
    for (size_t i = 0; i < count; ++i) {
        const uint32_t key = U32(w, first + i * kTableEntrySize);
        const uint32_t target = U32(w, first + i * kTableEntrySize + 4);
        // Each entry starts from a fresh copy of the path, so siblings do not inherit each other's
        // keys. ReadName appends, and needs the empty name this copy brings.
        ResourceLeaf next = path;
        if (!ReadKey(w, level, key, &next)) return false;
        const bool is_table = (target & kHighBit) != 0;
        // Levels 0 and 1 must point to tables and level 2 to a data entry. This also bounds the
        // recursion: an offset that leads back to an earlier table still ends at the third level.
        if (is_table != (level + 1 < kLevels))
            return Fail(w, "resource directory is not three levels deep");
        const bool ok = is_table ? ReadTable(w, target & ~kHighBit, level + 1, next)
                                 : ReadLeaf(w, target, next);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool ReadResourceDirectory(const uint8_t* dir, size_t size, std::vector<ResourceLeaf>* leaves,
                           std::string* error) {
    // Drops results of an earlier call. After a failure the leaves found before it remain, so the
    // list counts only when true is returned.
    leaves->clear();
    return ReadTable(Walk{dir, size, leaves, error}, 0, 0, ResourceLeaf{});
}
