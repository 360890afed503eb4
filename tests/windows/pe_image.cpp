// Reading a PE32+ file: the headers, then the export, import and resource
// directories through the section table.
#include "tests/windows/pe_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// Parses a PE32+ file held in memory into a PeImage, without the Windows loader. The headers are
// read first, because they fill the section table through which PeBytes turns every later RVA into
// file bytes. Exports, imports and resources follow in that order, and the first failure ends the
// run with a message that gets the path put before it. The image then keeps what was read up to
// that point. The checksum is computed separately, from the stored bytes and the field's offset.
constexpr size_t kSectionHeaderSize = 40;
constexpr int kExportDirectory = 0;
constexpr int kImportDirectory = 1;
constexpr int kResourceDirectory = 2;
constexpr size_t kImportDescriptorSize = 20;

struct DataDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

struct Reader {
    PeImage* image;
    std::string* error;
    // Entries past the file's own directory count stay zero, which the readers below take as an
    // absent table.
    DataDirectory directories[16];

    const std::vector<uint8_t>& file() const { return image->file; }
    // Written as a subtraction so that a large offset plus a large size cannot wrap around. In a
    // file of 100 bytes, offset 96 leaves 4, so 8 does not fit.
    bool Fits(size_t at, size_t n) const { return at <= file().size() && n <= file().size() - at; }
    // Reads without a bounds check; the range must have passed Fits first.
    uint16_t U16(size_t at) const { return uint16_t(file()[at] | file()[at + 1] << 8); }
    // The high half is widened before the shift, which would otherwise run into the sign bit of an
    // int.
    uint32_t U32(size_t at) const { return U16(at) | uint32_t(U16(at + 2)) << 16; }
    bool Fail(const std::string& message) const {
        *error = message;
        return false;
    }
};

uint16_t U16At(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32At(const uint8_t* p) { return U16At(p) | uint32_t(U16At(p + 2)) << 16; }

// A NUL-terminated text at an RVA, within its section.
bool TextAt(const PeImage& image, uint32_t rva, std::string* text) {
    // Each byte is looked up anew, so a text that reaches the end of its section without a NUL
    // gives false instead of reading on.
    for (uint32_t n = 0;; ++n) {
        const uint8_t* c = PeBytes(image, rva + n, 1);
        if (c == nullptr) return false;
        if (*c == 0) return true;
        text->push_back(char(*c));
    }
}

bool ReadHeaders(Reader& r) {
    if (!r.Fits(0, 64) || r.U16(0) != 0x5A4D) return r.Fail("no MZ header");
    const size_t pe = r.U32(0x3C);
    // The 24 bytes are the 4-byte signature and the 20-byte file header, which cover the fields
    // read up to offset 22.
    if (!r.Fits(pe, 24) || r.U32(pe) != 0x00004550) return r.Fail("no PE signature");
    PeImage& image = *r.image;
    image.machine = r.U16(pe + 4);
    const size_t section_count = r.U16(pe + 6);
    const size_t optional_size = r.U16(pe + 20);
    image.characteristics = r.U16(pe + 22);
    const size_t optional = pe + 24;
    // In PE32+ the data directories start 112 bytes into the optional header, so a shorter one
    // lacks the fixed fields read next.
    if (!r.Fits(optional, optional_size) || optional_size < 112) {
        return r.Fail("optional header too short");
    }
    image.magic = r.U16(optional);
    if (image.magic != kPeMagic64) return r.Fail("not PE32+");
    image.checksum_offset = optional + 64;
    image.checksum = r.U32(image.checksum_offset);
    const size_t directory_count = r.U32(optional + 108);
    // Sixteen is the size of the array in Reader. A full set needs 112 + 8 * 16 = 240 bytes of
    // optional header.
    if (directory_count > 16 || optional_size < 112 + 8 * directory_count) {
        return r.Fail("bad data directory count");
    }
    for (size_t i = 0; i < directory_count; ++i) {
        r.directories[i] = {r.U32(optional + 112 + 8 * i), r.U32(optional + 116 + 8 * i)};
    }
    // The section table follows the optional header at the size the file states, which may be more
    // than the directories need.
    const size_t table = optional + optional_size;
    if (!r.Fits(table, section_count * kSectionHeaderSize)) return r.Fail("section table cut off");
    for (size_t i = 0; i < section_count; ++i) {
        const size_t h = table + i * kSectionHeaderSize;
        PeSection s;
        const char* name = reinterpret_cast<const char*>(&r.file()[h]);
        // A name of eight characters has no NUL; the search then returns the end of the field and
        // all eight are taken.
        s.name.assign(name, std::find(name, name + 8, '\0'));
        s.virtual_size = r.U32(h + 8);
        s.virtual_address = r.U32(h + 12);
        s.raw_size = r.U32(h + 16);
        s.raw_offset = r.U32(h + 20);
        // PeBytes indexes the file through these numbers with no further check, so a section is
        // kept only once its data is known to fit.
        if (!r.Fits(s.raw_offset, s.raw_size)) return r.Fail("section " + s.name + " cut off");
        image.sections.push_back(s);
    }
    return true;
}

bool ReadExports(Reader& r) {
    const DataDirectory dir = r.directories[kExportDirectory];
    if (dir.size == 0) return true;
    PeImage& image = *r.image;
    const uint8_t* d = PeBytes(image, dir.rva, 40);
    if (d == nullptr) return r.Fail("export directory outside the sections");
    if (!TextAt(image, U32At(d + 12), &image.export_name)) return r.Fail("export name cut off");
    image.ordinal_base = U32At(d + 16);
    const uint32_t functions = U32At(d + 20);
    const uint32_t names = U32At(d + 24);
    // The count is widened before multiplying, so a huge one fails the lookup instead of wrapping
    // to a small size.
    const uint8_t* addresses = PeBytes(image, U32At(d + 28), 4 * size_t(functions));
    const uint8_t* name_rvas = PeBytes(image, U32At(d + 32), 4 * size_t(names));
    const uint8_t* ordinals = PeBytes(image, U32At(d + 36), 2 * size_t(names));
    if (addresses == nullptr || (names > 0 && (name_rvas == nullptr || ordinals == nullptr))) {
        return r.Fail("export tables outside the sections");
    }
    for (uint32_t i = 0; i < functions; ++i) {
        // Every slot gets an entry, even an unused one with address 0. Names are filled in
        // afterwards, so a slot without one keeps its empty name.
        image.exports.push_back({image.ordinal_base + i, "", U32At(addresses + 4 * i)});
    }
    for (uint32_t i = 0; i < names; ++i) {
        // This table holds plain indexes without the base: with ordinal base 1, index 0 belongs to
        // ordinal 1.
        const uint16_t index = U16At(ordinals + 2 * i);
        if (index >= functions) return r.Fail("export name points past the address table");
        if (!TextAt(image, U32At(name_rvas + 4 * i), &image.exports[index].name)) {
            return r.Fail("export name cut off");
        }
    }
    return true;
}

bool ReadImports(Reader& r) {
    const DataDirectory dir = r.directories[kImportDirectory];
    // The directory size only tells whether there are imports; the walk ends at the closing
    // descriptor.
    for (uint32_t at = dir.rva; dir.size != 0; at += kImportDescriptorSize) {
        const uint8_t* d = PeBytes(*r.image, at, kImportDescriptorSize);
        if (d == nullptr) return r.Fail("import directory outside the sections");
        const uint32_t name = U32At(d + 12);
        if (name == 0) return true;  // the all-zero closing descriptor
        std::string dll;
        if (!TextAt(*r.image, name, &dll)) return r.Fail("import name cut off");
        r.image->imports.push_back(dll);
    }
    return true;
}

bool ReadResources(Reader& r) {
    const DataDirectory dir = r.directories[kResourceDirectory];
    if (dir.size == 0) return true;
    const uint8_t* tree = PeBytes(*r.image, dir.rva, dir.size);
    if (tree == nullptr) return r.Fail("resource directory outside the sections");
    // The reader's error text is shared, so a message from the resource tree gets the path prefix
    // too.
    return ReadResourceDirectory(tree, dir.size, &r.image->resources, r.error);
}

}  // namespace

bool ReadPeImage(const std::string& path, PeImage* image, std::string* error) {
    *image = PeImage{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open";
        return false;
    }
    image->file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Reader r{image, error, {}};
    if (ReadHeaders(r) && ReadExports(r) && ReadImports(r) && ReadResources(r)) return true;
    *error = path + ": " + *error;
    return false;
}

const uint8_t* PeBytes(const PeImage& image, uint32_t rva, size_t size) {
    for (const PeSection& s : image.sections) {
        // Skipped before the subtraction, which would wrap for an address below the section.
        if (rva < s.virtual_address) continue;
        const size_t into = rva - s.virtual_address;
        // Measured against the raw size, since memory beyond it has no bytes in the file. With the
        // section at 0x1000, raw offset 0x400 and raw size 0x200, RVA 0x1010 is file offset 0x410.
        if (into <= s.raw_size && size <= s.raw_size - into)
            return &image.file[s.raw_offset + into];
    }
    return nullptr;
}

// 16-bit one's-complement-style sum of the file's words with carries folded back,
// skipping the checksum field, plus the file's length.
uint32_t ComputePeChecksum(const PeImage& image) {
    const std::vector<uint8_t>& f = image.file;
    uint64_t sum = 0;
    for (size_t at = 0; at < f.size(); at += 2) {
        if (at >= image.checksum_offset && at < image.checksum_offset + 4) continue;
        // An odd last byte counts as the low half of a word whose high half is zero.
        sum += f[at] | (at + 1 < f.size() ? f[at + 1] << 8 : 0);
        // Folding at each step keeps the sum within 16 bits: 0xFFFF + 2 = 0x10001 becomes 2.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    // The length is added after the folding, so the result can exceed 16 bits.
    return uint32_t(sum + f.size());
}
