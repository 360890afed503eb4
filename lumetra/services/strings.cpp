// The string service. The table is the plug-in's static data, read defensively:
// a pointer outside the plug-in's readable segments ends the load with a code.
#include "services/strings.h"

#include <cstring>

#include "host/codes.h"
#include "lumetra/host_errors.h"
#include "services/call_context.h"

namespace lumetra {

namespace {

// Copies a plug-in's string table into the host's own strings at load and answers lookups from
// those copies. ReadStringTable checks and reads the raw records, LoadStringTable converts the
// texts and appends a record to the plug-in's list, and lookup and release find the newest live
// record by the table's address. A release only marks its record, so the texts stay in memory and
// IsServedText still knows them. The plug-in's mutex guards the list and is let go before a fault
// is reported.
uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Copies the bytes out, so the address needs no alignment and later checks work on values that no
// longer change. `out` is untouched when the range is not readable.
template <typename T>
bool ReadRecord(const ReadableRanges& readable, uintptr_t address, T& out) {
    if (!RangeReadable(readable, address, sizeof(T))) return false;
    std::memcpy(&out, reinterpret_cast<const void*>(address), sizeof(T));
    return true;
}

}  // namespace

// A table of two texts has count 3: entries 0 and 1 carry the texts, entry 2 is null, and two
// texts come back.
StringTableRead ReadStringTable(const ReadableRanges& readable, const StringTableDesc* desc) {
    StringTableRead r;
    // Drops the texts gathered so far, so an error never comes with half a table.
    auto fail = [&r](std::string why) {
        r.texts.clear();
        r.error = std::move(why);
        return r;
    };
    StringTableDesc d;
    if (!ReadRecord(readable, Address(desc), d)) return fail("table record is not in the plug-in");
    if (!ReadableTextLength(readable, d.tag)) return fail("table tag is not a text of the plug-in");
    // Must come before the size is computed: a negative count would turn into a huge size_t. The
    // upper limit also bounds the loop.
    if (d.count < 1 || d.count > kMaxStringTableEntries) {
        return fail("table count " + std::to_string(d.count) + " is out of range");
    }
    if (!RangeReadable(readable, Address(d.entries), size_t(d.count) * sizeof(StringTableEntry))) {
        return fail("table entries are not in the plug-in");
    }
    for (int32_t i = 0; i < d.count; ++i) {
        StringTableEntry e;
        // The result needs no check, as the whole entry array was found readable above.
        ReadRecord(readable, Address(d.entries) + size_t(i) * sizeof(StringTableEntry), e);
        bool closing = i == d.count - 1;
        // Catches both mistakes. With count 3, a null text at entry 1 gives false != true, and a
        // text at entry 2 gives true != false.
        if (closing != (e.text == nullptr)) {
            return fail(closing ? "last entry is not the closing one"
                                : "entry " + std::to_string(i) + " has no text");
        }
        if (closing) break;
        auto length = ReadableTextLength(readable, e.text);
        if (!length) return fail("entry " + std::to_string(i) + " text is not in the plug-in");
        r.texts.emplace_back(e.text, *length);
    }
    return r;
}

namespace {

// The latest live load of `table`; the caller holds the plug-in's mutex.
LoadedStringTable* FindLoaded(Plugin::State& plugin, const StringTableDesc* table) {
    // Newest first, because one table may be loaded more than once: each release then marks the
    // latest live record and an older one goes on answering. Records of failed loads are found
    // too.
    for (auto it = plugin.string_tables.rbegin(); it != plugin.string_tables.rend(); ++it) {
        if (it->desc == table && !it->released) return &*it;
    }
    return nullptr;
}

int32_t LoadStringTable(CallContext& ctx, StringTableDesc** table, int32_t key) {
    // An armed failure wins over the argument checks, so a test gets its code whatever the plug-in
    // passed.
    if (int32_t code = Injected(ctx, HostCall::LoadStringTable)) return code;
    if (!table) return Refuse(ctx, kHostErrBadArgument, "load_string_table: no table");
    if (key != kStringTableLoadKey) {
        return Refuse(ctx, kHostErrBadArgument, "load_string_table: key " + std::to_string(key));
    }
    Plugin::State& plugin = *ctx.plugin;
    StringTableRead read = ReadStringTable(plugin.readable, *table);
    if (!read.error.empty()) {
        ReportFault(plugin, "load_string_table: " + read.error);
        return Refuse(ctx, kHostErrBadArgument, "load_string_table: " + read.error);
    }
    // The two flags are released and loaded, in that order. The texts are converted before the
    // lock is taken, once per load rather than at each lookup.
    LoadedStringTable loaded{*table, {}, false, true};
    for (const std::string& text : read.texts) loaded.texts.emplace_back(DisplayText(text));
    std::lock_guard lock(plugin.mutex);
    // A good load supersedes a failed one still waiting for its release.
    std::erase_if(plugin.string_tables, [&](const LoadedStringTable& t) {
        return t.desc == *table && !t.loaded && !t.released;
    });
    plugin.string_tables.push_back(std::move(loaded));
    return 0;
}

}  // namespace

// A failed load leaves a record too, with loaded false. The plug-in can then release that table
// without a fault, while lookups treat it as not loaded and the unload report passes over it.
int32_t HostLoadStringTable(StringTableDesc** table, int32_t key) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        int32_t code = LoadStringTable(ctx, table, key);
        if (code != 0 && table) {
            std::lock_guard lock(ctx.plugin->mutex);
            ctx.plugin->string_tables.push_back({*table, {}, false, false});
        }
        return code;
    });
}

// The last two arguments are ignored. The pointer returned belongs to the host's record, not to
// the caller.
const char* HostGetString(StringTableDesc* table, int32_t index, int32_t, int32_t) {
    // An empty text rather than null: the plug-in copies what it gets.
    static const char kNothing[] = "";
    return Serve<const char*>(kNothing, kNothing, [&](CallContext& ctx) -> const char* {
        Plugin::State& plugin = *ctx.plugin;
        std::string fault;
        {
            std::lock_guard lock(plugin.mutex);
            LoadedStringTable* loaded = FindLoaded(plugin, table);
            // A failed load has no texts; dropping it here makes the fault say that the table is
            // not loaded, not that the index is outside 0 texts.
            if (loaded && !loaded->loaded) loaded = nullptr;
            if (loaded && index >= 0 && size_t(index) < loaded->texts.size()) {
                return loaded->texts[size_t(index)].c_str();
            }
            // Built under the lock because it reads the record's size, and reported after it.
            fault = loaded ? "get_string: index " + std::to_string(index) + " outside a table of " +
                                 std::to_string(loaded->texts.size()) + " texts"
                           : "get_string: table not loaded";
        }
        ReportFault(plugin, fault);
        Refuse(ctx, kHostErrNotFound, fault);
        return kNothing;
    });
}

int32_t HostReleaseStringTable(StringTableDesc** table) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        if (int32_t code = Injected(ctx, HostCall::ReleaseStringTable)) return code;
        if (!table) return Refuse(ctx, kHostErrBadArgument, "release_string_table: no table");
        Plugin::State& plugin = *ctx.plugin;
        {
            std::lock_guard lock(plugin.mutex);
            if (LoadedStringTable* loaded = FindLoaded(plugin, *table)) {
                loaded->released = true;
                return 0;
            }
        }
        ReportFault(plugin, "release_string_table: table not loaded");
        return Refuse(ctx, kHostErrNotFound, "release_string_table: table not loaded");
    });
}

// One fault for each live record: a table loaded twice and released once gives one.
void ReportUnreleasedStringTables(Plugin::State& plugin) {
    size_t live = 0;
    {
        std::lock_guard lock(plugin.mutex);
        for (const LoadedStringTable& t : plugin.string_tables) live += t.loaded && !t.released;
    }
    for (size_t i = 0; i < live; ++i) ReportFault(plugin, "string table never released");
}

// Compares addresses, not contents: an equal text stored elsewhere, or a pointer into the middle
// of a served one, does not match.
bool IsServedText(const Plugin::State& plugin, const char* text) {
    std::lock_guard lock(plugin.mutex);
    for (const LoadedStringTable& t : plugin.string_tables) {
        for (const std::string& s : t.texts) {
            if (s.c_str() == text) return true;
        }
    }
    return false;
}

}  // namespace lumetra
