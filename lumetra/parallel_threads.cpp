// ParallelFor on plain std::thread, for ThreadSanitizer builds.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "lumetra/parallel.h"

namespace lumetra {

// Threads claim fixed-size chunks from one shared atomic counter until none remain. The calling
// thread works alongside the ones it starts, then joins them before returning.
int HardwareThreads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

void ParallelFor(int64_t count, int64_t grain, int threads, ChunkFn fn, void* context) {
    if (count <= 0) return;
    if (grain < 1) grain = 1;
    if (threads <= 0) threads = HardwareThreads();
    // Rounds up: count 10 with grain 4 gives 3 chunks, and the min in work cuts the last to [8,
    // 10).
    int64_t chunks = (count + grain - 1) / grain;
    int workers = int(std::min<int64_t>(threads, chunks));
    if (workers <= 1) {
        fn(context, 0, count);
        return;
    }
    std::atomic<int64_t> next{0};
    auto work = [&] {
        for (int64_t c; (c = next.fetch_add(1)) < chunks;) {
            fn(context, c * grain, std::min(count, (c + 1) * grain));
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < workers; ++i) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
}

}  // namespace lumetra
