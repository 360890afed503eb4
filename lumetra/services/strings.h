// The string service: reads a plug-in's string table and hands its texts back.
#pragma once

#include <string>
#include <vector>

#include "host/string_table.h"
#include "services/host_state.h"
#include "services/readable_ranges.h"

namespace lumetra {

constexpr int32_t kMaxStringTableEntries = 4096;

struct StringTableRead {
    std::vector<std::string> texts;  // entry texts as stored, key included; closing entry left out
    std::string error;               // empty when the table is sound
};

// Reads the table at `desc`, touching only bytes inside `readable`: the record,
// every entry and every text must lie there and each text must end there. The
// closing entry (the last, counted in `count`) is the only one with a null text.
StringTableRead ReadStringTable(const ReadableRanges& readable, const StringTableDesc* desc);

// load_string_table, get_string and release_string_table of InteractCallbacks.
int32_t HostLoadStringTable(StringTableDesc** table, int32_t key);
const char* HostGetString(StringTableDesc* table, int32_t index, int32_t a, int32_t b);
int32_t HostReleaseStringTable(StringTableDesc** table);

// At unload: reports every table never released.
void ReportUnreleasedStringTables(Plugin::State& plugin);

// Whether `text` is one the string service handed out for this plug-in.
bool IsServedText(const Plugin::State& plugin, const char* text);

}  // namespace lumetra
