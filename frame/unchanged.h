// The pixels a render left alone. The effect rewrites alpha only: where a render in
// the final view at full size (KeepsUnchanged) left a pixel's alpha as it was, the
// pixel keeps the input's values, every channel, exactly as they were. Every front
// applies this one rule: on host images here, where a file is written from the
// file's own samples strip by strip (imagefile/output_strip.h), and for samples the
// host holds exactly, in one pass with their conversion (UnchangedRowToRgba).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/rect.h"
#include "host/types.h"
#include "lumetra/lumetra.h"

// For each pixel of `rect` (layer coordinates, inside both images, which have the
// same depth), 1 where their alpha is the same value; rows packed.
std::vector<uint8_t> SameAlpha(const lumetra::Image& a, const lumetra::Image& b,
                               const IntRect& rect);

// Calls copy(x, y, count) for each run of `count` pixels from x, y (layer
// coordinates, within `rect`) whose alpha `result` holds as `input` has it.
template <typename Copy>
void ForEachUnchangedRun(const lumetra::Image& result, const lumetra::Image& input,
                         const IntRect& rect, Copy&& copy) {
    const std::vector<uint8_t> same = SameAlpha(result, input, rect);
    const int width = int(Width(rect));
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* row = same.data() + size_t(y - rect.top) * width;
        // The row holds 0 and 1 alone: memchr finds where each run starts and ends,
        // many pixels at a time.
        const auto next = [&](int from, int value) {
            const void* at = std::memchr(row + from, value, size_t(width - from));
            return at ? int(static_cast<const uint8_t*>(at) - row) : width;
        };
        for (int x = next(0, 1); x < width;) {
            const int end = next(x, 0);
            copy(rect.left + x, y, end - x);
            x = end < width ? next(end, 1) : width;
        }
    }
}

// The rule on host images: `input`'s pixels into `result` wherever they overlap and
// the alpha is unchanged.
void KeepUnchanged(const lumetra::Image& input, lumetra::Image& result);

// Whether the host holds straight RGBA samples exactly at `depth`: 8-bit samples in
// 8-bit images and float ones in float images, where FileToHost and HostToFile only
// move alpha from the last channel to the first and back.
bool HoldsRgbaExactly(lumetra::Depth depth);

// The rule in one pass with the conversion, at a depth that HoldsRgbaExactly: `count`
// pixels of row y of `result` from x (layer coordinates, inside it) into `rgba` as
// HostToFile writes them, straight, but each pixel whose alpha is bit for bit the one
// `read` has is `read`'s own. `read` holds the same pixels' samples as the render's
// input was read from them (FileToHost), straight RGBA of the depth's type. `rgba`
// is written past the caches, for rows handed over once written.
void UnchangedRowToRgba(const lumetra::Image& result, int x, int y, int count, const void* read,
                        void* rgba);
