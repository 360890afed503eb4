// Which bytes of a loaded plug-in the host may read: its mapped, readable segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumetra {

struct ByteRange {
    uintptr_t begin;
    uintptr_t end;  // exclusive
};

// Sorted, with touching or overlapping ranges merged, so a text may run across
// two adjacent segments.
using ReadableRanges = std::vector<ByteRange>;

ReadableRanges MergeRanges(std::vector<ByteRange> ranges);

// Whether [address, address + size) lies wholly inside one range.
bool RangeReadable(const ReadableRanges& ranges, uintptr_t address, size_t size);

// Length of the NUL-terminated text at `text` when its NUL lies inside the ranges.
std::optional<size_t> ReadableTextLength(const ReadableRanges& ranges, const char* text);

// The PT_LOAD segments with read permission of a library opened with dlopen.
ReadableRanges LoadedSegments(void* library);

}  // namespace lumetra
