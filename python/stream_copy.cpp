// Copies that bypass the caches.
#include "python/stream_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void StreamCopy(void* to, const void* from, size_t bytes) {
    auto* out = static_cast<uint8_t*>(to);
    const auto* in = static_cast<const uint8_t*>(from);
#if defined(__SSE2__)
    // SSE2, which every x86-64 processor has: streaming stores of 16 aligned bytes.
    constexpr size_t kLine = 16;
    const size_t head = std::min(bytes, (kLine - reinterpret_cast<uintptr_t>(out) % kLine) % kLine);
    std::memcpy(out, in, head);
    size_t at = head;
    for (; at + kLine <= bytes; at += kLine) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + at), v);
    }
    std::memcpy(out + at, in + at, bytes - at);
    // Streaming stores are not ordered with other stores: done before anyone reads.
    _mm_sfence();
#else
    std::memcpy(out, in, bytes);
#endif
}
