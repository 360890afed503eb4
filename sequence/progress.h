// The progress bar of a sequence render, on standard error when it is a terminal.
#pragma once

#include <chrono>

struct Progress {
    bool shown = false;
    int total = 0;
    int done = 0;
    std::chrono::steady_clock::time_point start;
};

// Shown only when `wanted` and standard error is a terminal.
Progress StartProgress(int total, bool wanted);

// After each frame: frame number, count, frames per second and time left.
void FrameDone(Progress& progress, int frame);

// Ends the bar's line so later messages start on a fresh one.
void EndProgress(Progress& progress);
