// Pixel memory, on huge pages from 2 MiB on where asked.
#include "lumetra/blur/pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace lumetra {

namespace {
constexpr size_t kAlignment = 64;
constexpr size_t kHugePage = size_t(2) << 20;

size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }
}  // namespace

uint8_t* AllocatePixelMemory(size_t bytes, Pages pages) {
    if (pages == Pages::kSmall || bytes < kHugePage) {
        return static_cast<uint8_t*>(std::aligned_alloc(kAlignment, RoundUp(bytes, kAlignment)));
    }
    const size_t rounded = RoundUp(bytes, kHugePage);
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, rounded));
    if (p) madvise(p, rounded, MADV_HUGEPAGE);  // only advice: small pages do as well
    return p;
}

}  // namespace lumetra
