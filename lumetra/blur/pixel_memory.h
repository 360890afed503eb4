// Memory for frames and for the blur's plane.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumetra {

// bytes rounded up to a multiple of 64, aligned to 64; blocks of a huge page (2 MiB)
// or more on transparent huge pages where the system grants them: the blur reads
// sixteen frame rows at once, and down reads one plane row after another, each on
// pages of its own, and small pages run out of TLB entries. Null when out of
// memory; free with std::free.
uint8_t* AllocatePixelMemory(size_t bytes);

}  // namespace lumetra
