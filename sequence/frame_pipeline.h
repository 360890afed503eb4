// Frames of a sequence in flight: worker threads open, read and write several
// frames at once while the calling thread renders them one after another, in frame
// order. Outputs are committed in frame order, and a run ends as a run of one frame
// after another would: the frames before the first failing one are written, none
// after it, and that failure is what the run reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "frame/frame_cost.h"

// The stages of frame i (0 to count - 1). A stage fails by throwing.
struct FrameStages {
    // A worker, before reading: what frame i will hold (from its header, say).
    std::function<FrameBytes(size_t i)> open;
    // A worker, once frame i's bytes are reserved.
    std::function<void(size_t i)> read;
    // The calling thread, once frame i is read and every earlier frame is rendered.
    std::function<void(size_t i)> render;
    // A worker, once frame i is rendered: writes the output and calls commit() when
    // it is complete but not yet in place. commit() returns when every earlier frame
    // is in place, or throws when frame i is dropped because an earlier one failed;
    // the write then puts its output in place (or discards it) and returns.
    std::function<void(size_t i, const std::function<void()>& commit)> write;
    // After frame i's write returned, in frame order, one frame at a time.
    std::function<void(size_t i)> done;
};

struct FrameLimits {
    int in_flight = 1;   // frames at once, at most; 1 runs them one after another
    int64_t memory = 0;  // bytes reserved at once, at most; a larger frame runs alone
};

// Runs frames 0 to count - 1 through the stages and rethrows the failure of the
// lowest-numbered frame that failed, once every worker has stopped.
void RunFrames(size_t count, const FrameStages& stages, const FrameLimits& limits);
