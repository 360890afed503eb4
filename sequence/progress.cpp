// The progress bar of a sequence render, on standard error when it is a terminal.
#include "sequence/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/library_output.h"

namespace {

constexpr int kBarWidth = 30;

// Rounds to the nearest second, the hours without a limit: 3725.6 becomes 3726 and prints 1:02:06.
std::string Clock(double seconds) {
    const long s = long(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

}  // namespace

Progress StartProgress(int total, bool wanted) {
    return {wanted && isatty(fileno(OwnErrors())), total, 0, std::chrono::steady_clock::now()};
}

void FrameDone(Progress& progress, int frame) {
    ++progress.done;
    if (!progress.shown) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
    const double fps = elapsed > 0 ? progress.done / elapsed : 0;
    const double left = fps > 0 ? (progress.total - progress.done) / fps : 0;
    // Whole cells only: 7 of 20 frames fill 210 / 20 = 10. `total` must not be zero, nor `done`
    // exceed it, or the count of dots would be negative.
    const int filled = progress.done * kBarWidth / progress.total;
    // The carriage return draws over the last bar, and the escape at the end clears what a longer
    // line left behind.
    std::fprintf(OwnErrors(), "\r[%s%s] frame %d  %d/%d  %.2f fps  %s left\x1b[K",
                 std::string(filled, '#').c_str(), std::string(kBarWidth - filled, '.').c_str(),
                 frame, progress.done, progress.total, fps, Clock(left).c_str());
    std::fflush(OwnErrors());
}

void EndProgress(Progress& progress) {
    // No newline unless a bar was drawn; clearing `shown` makes a second call silent.
    if (progress.shown && progress.done > 0) std::fputc('\n', OwnErrors());
    progress.shown = false;
}
