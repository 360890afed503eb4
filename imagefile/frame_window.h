// Where a frame's pixels lie: its data window in layer coordinates, and copies of
// an image onto another window.
#pragma once

#include "host/types.h"
#include "lumetra/lumetra.h"

struct SourceImage;

inline IntRect BoundsOf(const lumetra::Image& image) {
    return {image.x, image.y, image.x + image.width(), image.y + image.height()};
}

inline bool SameRect(const IntRect& a, const IntRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// `image` on the window `rect`: its pixels where they overlap, transparent black
// elsewhere.
lumetra::Image Reframed(const lumetra::Image& image, const IntRect& rect);

// The window the effect is given: the data window grown by the effect's reach, as
// far as the display window goes (the picture ends there), never smaller than the
// data window.
IntRect GrownWindow(const IntRect& data, const IntRect& reach, const IntRect& display);

// What the effect renders `source` from with these options (full size, before any
// downsample or region is set): the pixels on GrownWindow of the effect's reach,
// held in `grown` when the window had to grow, else the source's own.
const lumetra::Image& GrownInput(lumetra::Instance& effect, const SourceImage& source,
                                 const lumetra::RenderOptions& options, lumetra::Image& grown);
