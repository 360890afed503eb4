// Descriptor parsing: a header, then properties of vendor, key, id, length, data.
#include "services/descriptor.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "host/codes.h"

namespace lumetra {

namespace {

// Reads a plug-in's descriptor in two independent steps: ReadDescriptorSection pulls the raw
// section bytes out of an ELF file, and ParseDescriptor turns such bytes into a Descriptor. The
// parser walks the properties in order, checks each one's bounds and uniqueness, and passes its
// data to Interpret, which fills the matching field. Bad bytes come back as text in the result's
// error, while file problems are thrown as Error. A caller must therefore check error before using
// the descriptor, which may be partly filled on failure.
constexpr size_t kHeaderSize = 10;
constexpr size_t kPropertyHeaderSize = 16;
constexpr int16_t kHeaderVersion = 1;

// Spells a code as four characters, highest byte first: 0x6b696e64 gives "kind". Bytes outside
// printable ASCII become "?", so a damaged key cannot put control characters into an error
// message.
std::string CodeText(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char(code >> shift);
        s += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return s;
}

// Assembles a little-endian word byte by byte, so neither alignment nor the host's byte order
// matters. The caller must have checked that four bytes are there.
uint32_t Word(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

struct Property {
    uint32_t key;
    std::span<const uint8_t> data;
};

// One length byte, that many characters, then at least one NUL.
bool ReadCountedText(std::span<const uint8_t> data, std::string& out) {
    if (data.empty()) return false;
    size_t n = data[0];
    // The size test comes first because it keeps data[1 + n] in range. A length of 3 needs at
    // least 5 bytes: the count, three characters and the NUL. Further bytes are accepted and
    // ignored.
    if (n + 2 > data.size() || data[1 + n] != 0) return false;
    out.assign(reinterpret_cast<const char*>(data.data() + 1), n);
    // A NUL inside the counted characters is refused, since C string users of the text would see
    // it cut short.
    return out.find('\0') == std::string::npos;
}

// A NUL-terminated text whose NUL the length counts.
bool ReadCText(std::span<const uint8_t> data, std::string& out) {
    const void* nul = std::memchr(data.data(), 0, data.size());
    // An empty name is refused along with an unterminated one. Bytes after the first NUL are
    // ignored.
    if (!nul || nul == data.data()) return false;
    out.assign(reinterpret_cast<const char*>(data.data()),
               static_cast<const uint8_t*>(nul) - data.data());
    return true;
}

bool ReadWord(std::span<const uint8_t> data, uint32_t& out) {
    if (data.size() != 4) return false;
    out = Word(data, 0);
    return true;
}

// Stores one property in the descriptor and returns an empty string, or returns the reason it is
// malformed. Unknown keys succeed without storing anything.
std::string Interpret(const Property& p, Descriptor& d) {
    std::string text;
    switch (p.key) {
        case FourCharCode("kind"): {
            uint32_t kind;
            if (!ReadWord(p.data, kind)) return "\"kind\" is not 4 bytes";
            d.kind = CodeText(kind);
            return {};
        }
        case FourCharCode("name"):
            if (!ReadCountedText(p.data, text)) return "\"name\" is not a counted text";
            // Only the part after the first "=" is kept, so "key=Blur" is stored as "Blur". The
            // category is treated alike, but the match name is stored whole.
            d.name = DisplayText(text);
            return {};
        case FourCharCode("catg"):
            if (!ReadCountedText(p.data, text)) return "\"catg\" is not a counted text";
            d.category = DisplayText(text);
            return {};
        case FourCharCode("eMNA"):
            if (!ReadCountedText(p.data, d.match_name)) return "\"eMNA\" is not a counted text";
            return {};
        case FourCharCode("8664"):
            if (!ReadCText(p.data, d.entry_point)) return "\"8664\" is not a terminated name";
            return {};
        case FourCharCode("eVER"):
            return ReadWord(p.data, d.version) ? "" : "\"eVER\" is not 4 bytes";
        case FourCharCode("eGLO"):
            return ReadWord(p.data, d.out_flags) ? "" : "\"eGLO\" is not 4 bytes";
        case FourCharCode("eGL2"):
            return ReadWord(p.data, d.out_flags2) ? "" : "\"eGL2\" is not 4 bytes";
        default:
            return {};  // carried for the host's listing only
    }
}

// ParseDescriptor checks these in order, so the first absent key is the one named in the error. A
// new mandatory property needs an entry here as well as a case in Interpret.
constexpr uint32_t kRequired[] = {FourCharCode("kind"), FourCharCode("name"), FourCharCode("catg"),
                                  FourCharCode("8664"), FourCharCode("eVER"), FourCharCode("eGLO"),
                                  FourCharCode("eGL2"), FourCharCode("eMNA")};

}  // namespace

DescriptorResult ParseDescriptor(std::span<const uint8_t> bytes) {
    DescriptorResult r;
    auto fail = [&r](std::string why) {
        r.error = std::move(why);
        return r;
    };
    if (bytes.size() < kHeaderSize) return fail("shorter than its 10-byte header");
    int16_t version = int16_t(bytes[0] | bytes[1] << 8);
    if (version != kHeaderVersion) return fail("header version " + std::to_string(version));
    uint32_t count = Word(bytes, 6);
    // Dividing the space left avoids multiplying a count taken from the input. With 42 bytes, (42
    // - 10) / 16 allows at most 2 properties, so a huge count fails before the loop starts.
    if (count > (bytes.size() - kHeaderSize) / kPropertyHeaderSize) {
        return fail("claims " + std::to_string(count) + " properties in " +
                    std::to_string(bytes.size()) + " bytes");
    }
    std::set<uint32_t> seen;
    size_t at = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        std::string where =
            "property " + std::to_string(i + 1) + " at offset " + std::to_string(at);
        // Still needed after the count check, because the data of earlier properties uses up room
        // too. The subtraction cannot wrap, as at never passes the end.
        if (bytes.size() - at < kPropertyHeaderSize) return fail(where + " runs past the end");
        uint32_t key = Word(bytes, at + 4);
        uint64_t length = Word(bytes, at + 12);
        // Data is padded to a multiple of four, so a length of 5 advances by 8. The 64-bit type
        // keeps the addition from wrapping for lengths near the 32-bit maximum.
        uint64_t padded = (length + 3) & ~uint64_t{3};
        if (padded > bytes.size() - at - kPropertyHeaderSize) {
            return fail(where + " (\"" + CodeText(key) + "\", " + std::to_string(length) +
                        " bytes) runs past the end");
        }
        // Checked before Interpret, so a repeated key cannot replace a value already stored.
        if (!seen.insert(key).second) return fail("\"" + CodeText(key) + "\" appears twice");
        // Interpret gets the unpadded length, because the four-byte fields require an exact size
        // and padding must not count as data.
        std::string bad =
            Interpret({key, bytes.subspan(at + kPropertyHeaderSize, size_t(length))}, r.descriptor);
        if (!bad.empty()) return fail(where + ": " + bad);
        at += kPropertyHeaderSize + size_t(padded);
    }
    for (uint32_t key : kRequired) {
        if (!seen.count(key)) return fail("no \"" + CodeText(key) + "\" property");
    }
    return r;
}

namespace {

struct FileCloser {
    int fd;
    ~FileCloser() { close(fd); }
};
struct ElfCloser {
    Elf* elf;
    ~ElfCloser() { elf_end(elf); }
};

#if defined(__x86_64__)
// The machine the host itself is built for; a plug-in loaded into this process has to match it.
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#endif

}  // namespace

std::vector<uint8_t> ReadDescriptorSection(const std::string& path) {
    static std::once_flag elf_ready;
    // libelf requires elf_version before its other calls, and call_once keeps concurrent first
    // readers from racing on it.
    std::call_once(elf_ready, [] { elf_version(EV_CURRENT); });
    auto fail = [&path](const std::string& why) { return Error(path + ": " + why); };

    // Non-blocking, so a FIFO or a device named as the plug-in cannot hold the open.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw fail(std::string("cannot open: ") + std::strerror(errno));
    FileCloser file{fd};
    struct stat info {};
    // The check uses the open descriptor rather than the path, so it applies to the very file that
    // is read below.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw fail("not a regular file, so not a plug-in");
    }
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (!elf) throw fail("not a shared object (not an ELF file)");
    // Declared after the file closer, so it is destroyed first and libelf lets go of the
    // descriptor before it is closed.
    ElfCloser closer{elf};
    GElf_Ehdr header;
    if (elf_kind(elf) != ELF_K_ELF || !gelf_getehdr(elf, &header)) {
        throw fail("not a shared object (not an ELF file)");
    }
    if (header.e_type != ET_DYN)
        throw fail("not a shared object (ELF type " + std::to_string(header.e_type) + ")");
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_machine != kMachine) {
        throw fail("built for another machine (ELF machine " + std::to_string(header.e_machine) +
                   ")");
    }
    size_t names = 0;
    if (elf_getshdrstrndx(elf, &names) != 0) throw fail("section names unreadable");

    std::vector<uint8_t> bytes;
    bool found = false;
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh)) continue;
        const char* name = elf_strptr(elf, names, sh.sh_name);
        if (!name || std::strcmp(name, kDescriptorSection) != 0) continue;
        // A second section of this name is an error rather than a choice between the two, so the
        // result does not depend on section order.
        if (found) throw fail(std::string("two ") + kDescriptorSection + " sections");
        found = true;
        // Such a section has a size but occupies no space in the file, so there is nothing to
        // parse.
        if (sh.sh_type == SHT_NOBITS) throw fail("descriptor section holds no bytes");
        // libelf may hand out a section in several pieces, which are joined in order. An empty
        // section yields an empty vector, which ParseDescriptor rejects as shorter than its
        // header.
        for (Elf_Data* d = elf_getdata(scn, nullptr); d; d = elf_getdata(scn, d)) {
            if (!d->d_buf) continue;
            auto* p = static_cast<const uint8_t*>(d->d_buf);
            bytes.insert(bytes.end(), p, p + d->d_size);
        }
    }
    if (!found) throw fail(std::string("no descriptor (no ") + kDescriptorSection + " section)");
    return bytes;
}

}  // namespace lumetra
