// Frame-sequence patterns (name.%04d.exr, name.####.exr) and the --frames range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FrameRange {
    int32_t first = 0;
    int32_t last = 0;  // inclusive
    int32_t step = 1;
};

// Frame numbers run from the first to the last; they keep every frame's time within
// the host's 32 bits.
constexpr int32_t kLastFrameNumber = 999999;
constexpr int32_t kFirstFrameNumber = -kLastFrameNumber;

// "A", "A-B" or "A-BxS" with A <= B, either of them negative ("-5--1"), S >= 1;
// throws UsageError naming --frames and what is wrong.
FrameRange ParseFrames(std::string_view text);

std::vector<int32_t> FramesOf(const FrameRange& range);

struct FramePattern {
    std::string before;     // text before the frame number
    std::string after;      // text after it
    int width = 0;          // zero-padded to this many digits
    bool numbered = false;  // false: a plain path, the same for every frame
};

// One placeholder at most, in the file name (the folders are taken literally):
// %d, %0Nd or a run of N '#'. A '%' not followed by [0N]d is taken literally.
// Throws UsageError naming `what` for two placeholders.
FramePattern ParsePattern(std::string_view path, std::string_view what);

// A path that is no pattern, whatever it holds.
FramePattern LiteralPath(std::string_view path);

std::string PathOf(const FramePattern& pattern, int32_t frame);
