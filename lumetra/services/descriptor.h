// The plug-in descriptor: its byte format, and reading it out of a plug-in file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lumetra/lumetra.h"

namespace lumetra {

constexpr const char* kDescriptorSection = ".lmx_pipl";
constexpr const char* kEffectKind = "eFKT";

struct DescriptorResult {
    Descriptor descriptor;
    std::string error;  // empty when the bytes parse
};

// Parses descriptor bytes, every length and offset checked against the span.
// Never reads outside `bytes`, whatever they hold.
DescriptorResult ParseDescriptor(std::span<const uint8_t> bytes);

// The descriptor section's bytes of a plug-in file. Throws Error naming the file
// when it is not a shared object for this machine or has no descriptor.
std::vector<uint8_t> ReadDescriptorSection(const std::string& path);

}  // namespace lumetra
