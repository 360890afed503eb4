// The host's one parallel-for. Backends: oneTBB, or plain std::thread for
// ThreadSanitizer builds (Debian's oneTBB is not built for it).
#pragma once

#include <cstdint>

namespace lumetra {

using ChunkFn = void (*)(void* context, int64_t begin, int64_t end);

// Calls fn(context, begin, end) over [0, count) in chunks of at least `grain`,
// on up to `threads` threads (0: all cores). Returns when every chunk is done.
void ParallelFor(int64_t count, int64_t grain, int threads, ChunkFn fn, void* context);

// Convenience for lambdas; the hot loops inside should still be plain functions.
template <typename Body>
void ParallelFor(int64_t count, int64_t grain, int threads, Body& body) {
    ParallelFor(
        count, grain, threads,
        [](void* ctx, int64_t b, int64_t e) { (*static_cast<Body*>(ctx))(b, e); }, &body);
}

int HardwareThreads();

}  // namespace lumetra
