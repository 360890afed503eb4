// ParallelFor on oneTBB: dynamic chunking, and the region ends as soon as all chunks are done.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <memory>
#include <thread>

#include "lumetra/parallel.h"

namespace lumetra {

int HardwareThreads() { return tbb::this_task_arena::max_concurrency(); }

void ParallelFor(int64_t count, int64_t grain, int threads, ChunkFn fn, void* context) {
    if (count <= 0) return;
    if (grain < 1) grain = 1;
    if (threads == 1 || count <= grain) {
        fn(context, 0, count);
        return;
    }
    auto run = [&] {
        tbb::parallel_for(
            tbb::blocked_range<int64_t>(0, count, grain),
            [&](const tbb::blocked_range<int64_t>& r) { fn(context, r.begin(), r.end()); });
    };
    if (threads <= 0 || threads >= HardwareThreads()) {
        run();
        return;
    }
    // One arena per calling thread, kept while its thread count stays the same and
    // freed when the thread ends (hosts call from threads of their own that come and go).
    thread_local std::unique_ptr<tbb::task_arena> arena;
    thread_local int arena_threads = 0;
    if (!arena || arena_threads != threads) {
        arena = std::make_unique<tbb::task_arena>(threads);
        arena_threads = threads;
    }
    arena->execute(run);
}

}  // namespace lumetra
