// Reading a descriptor back property by property, as a host walks it: 16 bytes of
// header and the data, then on to the next multiple of 4 of the data's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "resources/descriptor.h"

struct DescriptorProperty {
    size_t offset = 0;  // from the descriptor's start
    uint32_t vendor = 0;
    uint32_t key = 0;
    int32_t id = 0;
    uint32_t length = 0;
    const uint8_t* data = nullptr;
};

struct DescriptorWalk {
    uint16_t version = 0;
    uint32_t zero = 0;
    uint32_t count = 0;
    std::vector<DescriptorProperty> properties;
    size_t end = 0;  // where the last property's padding ends
};

inline uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// False and a message when a property runs past `size`.
inline bool WalkDescriptor(const uint8_t* bytes, size_t size, DescriptorWalk* walk,
                           std::string* error) {
    constexpr size_t kHeader = 10;
    if (size < kHeader) {
        *error = "descriptor shorter than its header";
        return false;
    }
    walk->version = uint16_t(bytes[0] | bytes[1] << 8);
    walk->zero = ReadU32(bytes + 2);
    walk->count = ReadU32(bytes + 6);
    walk->properties.clear();
    size_t at = kHeader;
    for (uint32_t i = 0; i < walk->count; ++i) {
        if (size - at < kPropertyHeaderSize) {
            *error = "property " + std::to_string(i) + " header past the end";
            return false;
        }
        DescriptorProperty p;
        p.offset = at;
        p.vendor = ReadU32(bytes + at);
        p.key = ReadU32(bytes + at + 4);
        p.id = int32_t(ReadU32(bytes + at + 8));
        p.length = ReadU32(bytes + at + 12);
        p.data = bytes + at + kPropertyHeaderSize;
        if (size - at - kPropertyHeaderSize < PaddedLength(p.length)) {
            *error = "property " + std::to_string(i) + " data past the end";
            return false;
        }
        walk->properties.push_back(p);
        at += kPropertyHeaderSize + PaddedLength(p.length);
    }
    walk->end = at;
    return true;
}

inline const DescriptorProperty* FindProperty(const DescriptorWalk& walk, const char* key) {
    for (const DescriptorProperty& p : walk.properties) {
        if (p.key == FourCharCode(key)) return &p;
    }
    return nullptr;
}

// The NUL-terminated text of a property such as "8664"; empty when it has no NUL.
inline std::string PropertyText(const DescriptorProperty& p) {
    const void* nul = std::memchr(p.data, 0, p.length);
    if (nul == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(p.data),
                       static_cast<const uint8_t*>(nul) - p.data);
}
