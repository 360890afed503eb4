// Whole-file reads and writes for the resource tools; a write never leaves a
// half-written file under the final name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Writes beside the target and renames it into place once every byte is out.
bool WriteFileAtomically(const std::string& path, const uint8_t* bytes, size_t size,
                         std::string* error);
