// Rows of a frame spread over oneTBB's threads, in strips, on up to `threads`
// threads (0: every core), the count a render is given.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>

// Rows a task converts at least: a strip of a 4K row's pixels stays in the caches.
constexpr int kRowsPerTask = 8;

// Calls body(top, bottom) over strips of [0, rows), of kRowsPerTask rows and more: the
// strips' own buffers stay small on one thread too.
template <typename Body>
void ParallelRows(int rows, int threads, const Body& body) {
    const auto run = [&] {
        tbb::parallel_for(tbb::blocked_range<int>(0, rows, kRowsPerTask),
                          [&](const tbb::blocked_range<int>& r) { body(r.begin(), r.end()); });
    };
    if (threads == 1 || rows <= kRowsPerTask) {
        for (int top = 0; top < rows; top += kRowsPerTask) {
            body(top, std::min(rows, top + kRowsPerTask));
        }
    } else if (threads > 0 && threads < tbb::this_task_arena::max_concurrency()) {
        tbb::task_arena(threads).execute(run);
    } else {
        run();
    }
}
