// The string table an effect hands to the host's string service.
#pragma once

#include <cstddef>
#include <cstdint>

struct StringTableEntry {
    const char* text;  // null only in the closing entry
    uint64_t word1;    // closing entry: all ones
    uint64_t word2;    // closing entry: all ones
    uint64_t word3;
};

struct StringTableDesc {
    const char* tag;  // "FX"
    int32_t count;    // entries, the closing one included
    int32_t zero;
    const StringTableEntry* entries;
};

static_assert(sizeof(StringTableEntry) == 32);
static_assert(offsetof(StringTableDesc, tag) == 0x00);
static_assert(offsetof(StringTableDesc, count) == 0x08);
static_assert(offsetof(StringTableDesc, entries) == 0x10);
