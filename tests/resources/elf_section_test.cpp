// The native library carries the descriptor in its ".lmx_pipl" section, where the
// stand-in host finds the entry point's name, and that name is exported.
#include <fcntl.h>
#include <gelf.h>
#include <gtest/gtest.h>
#include <libelf.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "resources/descriptor.h"
#include "tests/resources/descriptor_walk.h"

namespace {

// Opens the built library with libelf, gathers the contents of its ".lmx_pipl" sections and the
// names its dynamic table defines, and holds both against the builder's bytes. ReadElf walks the
// section headers once and passes the dynamic symbol table to ReadSymbols. The test then walks the
// section as a host would, and the name under "8664" has to be the whole export list.
struct ElfContents {
    std::vector<std::vector<uint8_t>> descriptor_sections;
    std::vector<std::string> exported;  // defined global symbols of the dynamic table
};

void ReadSymbols(Elf* elf, Elf_Scn* scn, const GElf_Shdr& shdr, ElfContents* out) {
    Elf_Data* data = elf_getdata(scn, nullptr);
    // The entry size gives the symbol count: 72 bytes at 24 each are 3 symbols. Entry 0 is ELF's
    // reserved undefined symbol, which the test for SHN_UNDEF drops.
    for (size_t i = 0; data != nullptr && i < shdr.sh_size / shdr.sh_entsize; ++i) {
        GElf_Sym sym;
        if (gelf_getsym(data, int(i), &sym) == nullptr) continue;
        // Undefined symbols are imports, and local ones cannot be looked up from outside. Weak
        // definitions stay in the list.
        if (sym.st_shndx == SHN_UNDEF || GELF_ST_BIND(sym.st_info) == STB_LOCAL) continue;
        out->exported.push_back(elf_strptr(elf, shdr.sh_link, sym.st_name));
    }
}

ElfContents ReadElf(const char* path) {
    ElfContents out;
    elf_version(EV_CURRENT);
    const int fd = open(path, O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    size_t names = 0;
    EXPECT_EQ(elf_getshdrstrndx(elf, &names), 0) << elf_errmsg(-1);
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr shdr;
        gelf_getshdr(scn, &shdr);
        if (shdr.sh_type == SHT_DYNSYM) ReadSymbols(elf, scn, shdr, &out);
        if (std::string(elf_strptr(elf, names, shdr.sh_name)) != ".lmx_pipl") continue;
        Elf_Data* data = elf_getdata(scn, nullptr);
        const auto* bytes = static_cast<const uint8_t*>(data->d_buf);
        // Copied here because d_buf belongs to libelf and goes away with elf_end.
        out.descriptor_sections.emplace_back(bytes, bytes + data->d_size);
    }
    elf_end(elf);
    close(fd);
    return out;
}

TEST(ElfDescriptor, SectionHoldsTheBuilderBytesAndNamesTheExport) {
    const ElfContents elf = ReadElf(MATTRIM_LMX_PATH);
    // An assertion, since front() below needs a section to exist.
    ASSERT_EQ(elf.descriptor_sections.size(), 1u);
    const std::vector<uint8_t>& section = elf.descriptor_sections.front();
    EXPECT_EQ(section, std::vector<uint8_t>(kDescriptor.begin(), kDescriptor.end()));

    DescriptorWalk walk;
    std::string error;
    ASSERT_TRUE(WalkDescriptor(section.data(), section.size(), &walk, &error)) << error;
    const DescriptorProperty* entry = FindProperty(walk, "8664");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(elf.exported, std::vector<std::string>{PropertyText(*entry)});
}

}  // namespace
