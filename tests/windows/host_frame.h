// Frames of the minimal host: pixels of one depth in host layout, placed in the layer.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "host/codes.h"
#include "host/pixel_format.h"
#include "host/types.h"
#include "host/world.h"
#include "tests/support/world_pixels.h"

enum class FrameDepth { Eight = 8, Sixteen = 16, Float = 32 };

struct Frame {
    FrameDepth depth = FrameDepth::Eight;
    int width = 0;
    int height = 0;
    int origin_x = 0;  // column 0 in layer coordinates
    int origin_y = 0;
    std::vector<uint8_t> bytes;  // rows back to back

    int BytesPerPixel() const;
    int64_t RowBytes() const { return int64_t(width) * BytesPerPixel(); }
};

uint32_t FormatOf(FrameDepth depth);  // the world suite's pixel-format tag

Frame MakeFrame(FrameDepth depth, int width, int height, int origin_x = 0, int origin_y = 0);

// A world viewing the frame's pixels; its extent covers the whole frame.
EffectWorld WorldOf(Frame& frame);

// A channel value from a double in the channel's own units: integers rounded half
// up and clamped to 0..full, floats as they are.
template <typename Channel>
Channel ToChannel(double value, double full) {
    if constexpr (std::is_floating_point_v<Channel>) {
        return Channel(value);
    } else {
        return Channel(value < 0.0 ? 0.0 : value > full ? full : value + 0.5);
    }
}

// The test frame: a soft-edged matte with a hole and colors from the position, the
// same values at every depth as far as each depth can hold them.
Frame MakeTestFrame(FrameDepth depth, int width, int height);
