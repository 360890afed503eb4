// How many threads one frame may use.
#include "frei0r/thread_budget.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "frei0r/messages.h"

namespace {

// Gives each frame its thread count as it starts: the constructor adds the frame to one
// process-wide atomic count and divides the hardware threads by it unless a cap is set, and the
// destructor takes the frame off again.
std::atomic<int> frames_in_flight{0};

int ReadCap() {
    const char* text = std::getenv(kThreadsVariable);
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // strtol stops at the first character it cannot use, so "8x" leaves end on the x and is
    // refused; errno catches numbers too large for a long.
    if (errno != 0 || *end != '\0' || value < 0 || value > 4096) {
        Report(std::string(kThreadsVariable) + "='" + text +
               "' is not a thread count from 0 to 4096; ignored");
        return 0;
    }
    return int(value);
}

int HardwareThreads() { return std::max(1, int(std::thread::hardware_concurrency())); }

// With 8 hardware threads, three frames in flight give 8 / 3 = 2, and sixteen give 0, raised to 1.
int FrameThreads(int cap, int in_flight) {
    if (cap > 0) return cap;
    return std::max(1, HardwareThreads() / in_flight);
}

}  // namespace

int ThreadCap() {
    static const int cap = ReadCap();
    return cap;
}

// fetch_add returns the count before this frame, so the + 1 includes it and the divisor is at
// least 1.
FrameInFlight::FrameInFlight()
    : threads_(FrameThreads(ThreadCap(), frames_in_flight.fetch_add(1) + 1)) {}

FrameInFlight::~FrameInFlight() { frames_in_flight.fetch_sub(1); }
