// Finding the resource section in a COFF object's section table.
#include "resources/tools/coff_resources.h"

#include <cstring>

namespace {

constexpr size_t kFileHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr char kResourceSectionName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};

// Little-endian like U32 below, with no bounds check; the size checks in FindResourceSection must
// come before the reads they cover.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

bool Fail(std::string* error, const char* message) {
    *error = message;
    return false;
}

}  // namespace

bool FindResourceSection(const std::vector<uint8_t>& obj, CoffSection* section,
                         std::string* error) {
    if (obj.size() < kFileHeaderSize || U16(obj, 0) != kMachineAmd64) {
        return Fail(error, "not an x86-64 COFF object");
    }
    const size_t count = U16(obj, 2);
    // The section table follows the optional header, whose size is stored at 16. With a size of 0
    // the table starts at byte 20.
    const size_t table = kFileHeaderSize + U16(obj, 16);
    // Both counts are 16-bit, so the sum stays below 3 million and cannot overflow.
    if (table + count * kSectionHeaderSize > obj.size()) {
        return Fail(error, "section table runs past the end of the file");
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t header = table + i * kSectionHeaderSize;
        // Compares all eight bytes, zero padding included, so a longer name such as ".rsrc$01"
        // does not match. The first match decides the result.
        if (std::memcmp(&obj[header], kResourceSectionName, 8) != 0) continue;
        section->size = U32(obj, header + 16);
        section->offset = U32(obj, header + 20);
        // The section is filled in before this check, so its values may be used only after a true
        // return. The subtraction is reached only when the offset is within the file.
        if (section->offset > obj.size() || section->size > obj.size() - section->offset) {
            return Fail(error, ".rsrc section runs past the end of the file");
        }
        return true;
    }
    return Fail(error, "no .rsrc section");
}
