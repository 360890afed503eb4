// Frames of a sequence in flight. Frames are claimed, given their bytes, rendered
// and committed in frame order, so a frame that waits only ever waits for earlier
// frames, which hold what they need already: nothing can wait in a circle.
#include "sequence/frame_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr size_t kNoFailure = std::numeric_limits<size_t>::max();

// What commit() throws to a frame that comes after a failed one.
struct Dropped {};

struct FrameState {
    bool read = false;
    bool rendered = false;
    FrameBytes bytes;
    int64_t held = 0;  // reserved and not yet given back
};

struct Run {
    Run(const FrameStages& s, const FrameLimits& l, size_t count)
        : stages(s), limits(l), frames(count) {}

    const FrameStages& stages;
    const FrameLimits& limits;
    std::vector<FrameState> frames;
    std::mutex mutex;
    std::condition_variable changed;
    size_t next_claim = 0;
    size_t next_reservation = 0;
    size_t next_render = 0;
    size_t next_commit = 0;
    int64_t reserved = 0;        // the frames' until_written not yet given back
    size_t failed = kNoFailure;  // the lowest-numbered frame that failed
    std::exception_ptr failure;

    // Under the lock: frames after a failed one are no longer wanted.
    bool wanted(size_t i) const { return i < failed; }
};

void Fail(Run& run, size_t i, std::exception_ptr failure) {
    std::lock_guard lock(run.mutex);
    if (i < run.failed) {
        run.failed = i;
        run.failure = failure;
    }
    run.changed.notify_all();
}

// Under the lock.
void GiveBack(Run& run, size_t i, int64_t bytes) {
    run.frames[i].held -= bytes;
    run.reserved -= bytes;
    run.changed.notify_all();
}

// Under the lock: the most a frame reserved and not yet rendered takes while it renders.
int64_t MostWhileRendering(const Run& run) {
    int64_t most = 0;
    for (size_t i = run.next_render; i < run.next_reservation; ++i) {
        most = std::max(most, run.frames[i].bytes.while_rendering);
    }
    return most;
}

// In frame order; a frame larger than the whole budget waits until it runs alone.
// False when the frame is no longer wanted.
bool Reserve(Run& run, size_t i, FrameBytes bytes) {
    std::unique_lock lock(run.mutex);
    run.changed.wait(lock, [&] {
        if (!run.wanted(i)) return true;
        if (run.next_reservation != i) return false;
        const int64_t rendering = std::max(MostWhileRendering(run), bytes.while_rendering);
        return run.next_commit == i ||
               run.reserved + bytes.until_written + rendering <= run.limits.memory;
    });
    if (!run.wanted(i)) return false;
    run.frames[i].bytes = bytes;
    run.frames[i].held = bytes.until_written;
    run.reserved += bytes.until_written;
    ++run.next_reservation;
    run.changed.notify_all();
    return true;
}

// After the read: tells the renderer, waits for the render. False when dropped.
bool AwaitRender(Run& run, size_t i) {
    std::unique_lock lock(run.mutex);
    run.frames[i].read = true;
    run.changed.notify_all();
    run.changed.wait(lock, [&] { return run.frames[i].rendered || !run.wanted(i); });
    return run.frames[i].rendered && run.wanted(i);
}

void AwaitTurn(Run& run, size_t i) {
    std::unique_lock lock(run.mutex);
    run.changed.wait(lock, [&] { return run.next_commit == i || !run.wanted(i); });
    if (run.next_commit != i) throw Dropped{};
}

void Committed(Run& run, size_t i) {
    std::lock_guard lock(run.mutex);
    run.stages.done(i);
    run.next_commit = i + 1;
    GiveBack(run, i, run.frames[i].held);
}

void RunFrame(Run& run, size_t i) {
    try {
        if (!Reserve(run, i, run.stages.open(i))) return;
        run.stages.read(i);
        if (AwaitRender(run, i)) {
            run.stages.write(i, [&] { AwaitTurn(run, i); });
            Committed(run, i);
            return;
        }
    } catch (const Dropped&) {
    } catch (...) {
        Fail(run, i, std::current_exception());
    }
    std::lock_guard lock(run.mutex);
    GiveBack(run, i, run.frames[i].held);
}

void Work(Run& run) {
    for (;;) {
        size_t i = 0;
        {
            std::lock_guard lock(run.mutex);
            if (run.next_claim == run.frames.size() || !run.wanted(run.next_claim)) return;
            i = run.next_claim++;
        }
        RunFrame(run, i);
    }
}

// The calling thread: each frame once it is read, in order, until one fails.
void RenderAll(Run& run) {
    for (size_t i = 0; i < run.frames.size(); ++i) {
        {
            std::unique_lock lock(run.mutex);
            run.changed.wait(lock, [&] { return run.frames[i].read || !run.wanted(i); });
            if (!run.wanted(i)) return;
        }
        try {
            run.stages.render(i);
        } catch (...) {
            Fail(run, i, std::current_exception());
            return;
        }
        std::lock_guard lock(run.mutex);
        run.frames[i].rendered = true;
        run.next_render = i + 1;
        run.changed.notify_all();
    }
}

}  // namespace

void RunFrames(size_t count, const FrameStages& stages, const FrameLimits& limits) {
    if (count == 0) return;
    Run run(stages, limits, count);
    const size_t workers = std::min(size_t(std::max(limits.in_flight, 1)), count);
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w) {
        try {
            threads.emplace_back([&] { Work(run); });
        } catch (const std::system_error&) {
            if (threads.empty()) throw;
            break;  // fewer frames in flight
        }
    }
    RenderAll(run);
    for (std::thread& thread : threads) thread.join();
    if (run.failure) std::rethrow_exception(run.failure);
}
