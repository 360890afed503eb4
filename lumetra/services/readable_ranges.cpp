// Readable ranges of a plug-in, from its program headers as the loader mapped them.
#include "services/readable_ranges.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>

namespace lumetra {

// Sorts by begin and grows the last merged range while the next one starts inside it or at its
// end: [10,20), [20,30), [40,50) become [10,30), [40,50).
ReadableRanges MergeRanges(std::vector<ByteRange> ranges) {
    std::erase_if(ranges, [](const ByteRange& r) { return r.end <= r.begin; });
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    ReadableRanges merged;
    for (const ByteRange& r : ranges) {
        if (!merged.empty() && r.begin <= merged.back().end) {
            // The larger end wins, because a range may lie inside the one before: [10,50) followed
            // by [20,30) still ends at 50.
            merged.back().end = std::max(merged.back().end, r.end);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

// The last range that begins at or before the address is the one candidate, which holds only for
// sorted ranges without overlap, as MergeRanges makes them.
static const ByteRange* RangeHolding(const ReadableRanges& ranges, uintptr_t address) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), address,
                               [](uintptr_t a, const ByteRange& r) { return a < r.begin; });
    if (it == ranges.begin()) return nullptr;
    --it;
    return address < it->end ? &*it : nullptr;
}

bool RangeReadable(const ReadableRanges& ranges, uintptr_t address, size_t size) {
    const ByteRange* r = RangeHolding(ranges, address);
    // Compares with the bytes left instead of forming address + size, which could wrap around.
    return r && size <= r->end - address;
}

std::optional<size_t> ReadableTextLength(const ReadableRanges& ranges, const char* text) {
    auto address = reinterpret_cast<uintptr_t>(text);
    const ByteRange* r = RangeHolding(ranges, address);
    if (!r) return std::nullopt;
    // The search is bounded by the range's end, so it reads no byte beyond the mapped segment.
    const void* nul = std::memchr(text, 0, r->end - address);
    if (!nul) return std::nullopt;
    return size_t(static_cast<const char*>(nul) - text);
}

namespace {

struct SegmentSearch {
    const link_map* library;
    std::vector<ByteRange> ranges;
};

int CollectSegments(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<SegmentSearch*>(data);
    // Returning 0 lets dl_iterate_phdr go on to the next library; 1 below ends the walk at the
    // match.
    if (info->dlpi_addr != search->library->l_addr || !info->dlpi_name ||
        std::strcmp(info->dlpi_name, search->library->l_name) != 0) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_R)) continue;
        uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        // The size in memory, not in the file, so zero-filled data counts too.
        search->ranges.push_back({begin, begin + ph.p_memsz});
    }
    return 1;
}

}  // namespace

ReadableRanges LoadedSegments(void* library) {
    link_map* map = nullptr;
    // Without ranges RangeReadable refuses every address, so OpenLibrary then rejects the plug-in.
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    SegmentSearch search{map, {}};
    dl_iterate_phdr(CollectSegments, &search);
    return MergeRanges(std::move(search.ranges));
}

}  // namespace lumetra
