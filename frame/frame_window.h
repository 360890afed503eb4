// The window the effect is given, and copies of an image onto another window.
#pragma once

#include "host/types.h"
#include "lumetra/lumetra.h"

// `image` on the window `rect`: its pixels where they overlap, transparent black
// elsewhere.
lumetra::Image Reframed(const lumetra::Image& image, const IntRect& rect);

// The window the effect is given: the data window grown by the effect's reach, as
// far as the display window goes (the picture ends there), never smaller than the
// data window.
IntRect GrownWindow(const IntRect& data, const IntRect& reach, const IntRect& display);

// What the effect renders `input` from with these options (full size, before any
// downsample or region is set), `display` the picture it lies in: the pixels on
// GrownWindow of the effect's reach, held in `grown` when the window had to grow,
// else `input` itself.
const lumetra::Image& GrownInput(lumetra::Instance& effect, const lumetra::Image& input,
                                 const IntRect& display, const lumetra::RenderOptions& options,
                                 lumetra::Image& grown);
