// The resource section of a COFF object, as the resource compiler writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CoffSection {
    size_t offset = 0;  // of the raw data in the file
    size_t size = 0;
};

// The object's ".rsrc" section, checked to lie inside the file; false and a
// message when the file is no x86-64 object or has none.
bool FindResourceSection(const std::vector<uint8_t>& obj, CoffSection* section, std::string* error);
