// Memory for frames and for the blur's plane.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumetra {

// Small pages for frames: a sequence's frames are mostly memory touched for the
// first time, where the system's making of huge pages (compacting memory) costs
// more than the blur saves on them. Huge pages for memory kept and used again, as
// the blur's plane: down reads one plane row after another, each on pages of its
// own, and small pages run out of TLB entries.
enum class Pages { kSmall, kHuge };

// bytes rounded up to a multiple of 64, aligned to 64; with kHuge, blocks of a huge
// page (2 MiB) or more on transparent huge pages where the system grants them.
// Null when out of memory; free with std::free.
uint8_t* AllocatePixelMemory(size_t bytes, Pages pages);

}  // namespace lumetra
