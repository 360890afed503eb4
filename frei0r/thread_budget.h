// How many threads one frame may use: hosts schedule frames of their own (ffmpeg's
// filter threads, melt's real_time, GStreamer's pipelines), so the bridge shares
// the machine with them.
#pragma once

constexpr const char* kThreadsVariable = "MATTRIM_THREADS";

// MATTRIM_THREADS, read once: a whole number from 1 up caps every frame at that many
// threads; unset, empty or 0 leaves the choice to the bridge. Anything else is
// reported once and ignored.
int ThreadCap();

// A frame being rendered. Without a cap its thread count is the machine's threads
// shared among the frames in flight when it starts, at least 1: one frame at a
// time gets every core, four at once a quarter each.
class FrameInFlight {
public:
    FrameInFlight();
    ~FrameInFlight();
    FrameInFlight(const FrameInFlight&) = delete;
    FrameInFlight& operator=(const FrameInFlight&) = delete;

    int threads() const { return threads_; }

private:
    int threads_;
};
