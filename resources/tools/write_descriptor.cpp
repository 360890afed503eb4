// Writes the descriptor's bytes to a file, for the resource compiler of the
// Windows build: the same compile-time builder the ELF section and the tests use.
#include <cstdio>
#include <string>

#include "resources/descriptor.h"
#include "resources/tools/file_io.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mattrim-write-descriptor OUTPUT\n");
        return 2;
    }
    std::string error;
    if (!WriteFileAtomically(argv[1], kDescriptor.data(), kDescriptor.size(), &error)) {
        std::fprintf(stderr, "mattrim-write-descriptor: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
