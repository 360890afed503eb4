// Sets the code page of every resource in a COFF object from the resource compiler.
// windres always writes 0 there whatever it is told, and the linker keeps what the
// object carries; fixing the object leaves the DLL's checksum to the linker.
#include <cstdio>
#include <string>
#include <vector>

#include "resources/resource_directory.h"
#include "resources/tools/coff_resources.h"
#include "resources/tools/file_io.h"
#include "resources/version_info.h"

namespace {

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(value >> (8 * i));
}

bool SetCodePage(std::vector<uint8_t>& obj, uint32_t code_page, std::string* error) {
    CoffSection section;
    if (!FindResourceSection(obj, &section, error)) return false;
    std::vector<ResourceLeaf> leaves;
    if (!ReadResourceDirectory(&obj[section.offset], section.size, &leaves, error)) return false;
    if (leaves.empty()) {
        *error = "no resources in the .rsrc section";
        return false;
    }
    for (const ResourceLeaf& leaf : leaves) {
        PutU32(obj, section.offset + leaf.entry_offset + kDataEntryCodePage, code_page);
    }
    return true;
}

bool FixObject(const std::string& input, const std::string& output, std::string* error) {
    std::vector<uint8_t> obj;
    if (!ReadWholeFile(input, &obj, error)) return false;
    if (!SetCodePage(obj, MATTRIM_CODE_PAGE, error)) {
        *error = input + ": " + *error;
        return false;
    }
    return WriteFileAtomically(output, obj.data(), obj.size(), error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mattrim-set-code-page INPUT.o OUTPUT.o\n");
        return 2;
    }
    std::string error;
    if (!FixObject(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "mattrim-set-code-page: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
