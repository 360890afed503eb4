// Walking a Windows resource directory, type then name then language, down to the
// data entries. Used on a resource object before the link and on the linked DLL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A type or a name: a number, or a text (ASCII here; other characters read as '?').
struct ResourceKey {
    bool named = false;
    uint16_t id = 0;
    std::string name;
};

struct ResourceLeaf {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0;
    uint32_t entry_offset = 0;  // of the data entry, from the directory's start
    uint32_t data_rva = 0;
    uint32_t size = 0;
    uint32_t code_page = 0;
};

// Offsets of a data entry's fields.
constexpr size_t kDataEntrySize = 16;
constexpr size_t kDataEntryCodePage = 8;

// Reads the tree laid out at `dir` (`size` bytes, all offsets relative to `dir`).
// False and a message when it is malformed or reaches outside those bytes.
bool ReadResourceDirectory(const uint8_t* dir, size_t size, std::vector<ResourceLeaf>* leaves,
                           std::string* error);
