// A reader of 64-bit PE files, enough to check the built DLL: headers, sections,
// export and import tables, the resource tree and the checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/resource_directory.h"

struct PeSection {
    std::string name;
    uint32_t virtual_address = 0;
    uint32_t virtual_size = 0;
    uint32_t raw_offset = 0;
    uint32_t raw_size = 0;
};

struct PeExport {
    uint32_t ordinal = 0;  // biased by the ordinal base
    std::string name;      // empty for an export by ordinal only
    uint32_t rva = 0;
};

struct PeImage {
    std::vector<uint8_t> file;
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    uint16_t magic = 0;
    uint32_t checksum = 0;
    size_t checksum_offset = 0;
    std::vector<PeSection> sections;

    std::string export_name;
    uint32_t ordinal_base = 0;
    std::vector<PeExport> exports;
    std::vector<std::string> imports;  // DLL names
    std::vector<ResourceLeaf> resources;
};

constexpr uint16_t kPeMachineAmd64 = 0x8664;
constexpr uint16_t kPeMagic64 = 0x20B;
constexpr uint16_t kPeCharacteristicDll = 0x2000;

// False and a message when the file is not a well-formed PE32+ image.
bool ReadPeImage(const std::string& path, PeImage* image, std::string* error);

// The bytes at an RVA; null when [rva, rva + size) is not inside one section's data.
const uint8_t* PeBytes(const PeImage& image, uint32_t rva, size_t size);

// The checksum as the loader computes it, the stored checksum field taken as 0.
uint32_t ComputePeChecksum(const PeImage& image);
