// Where a frame's host images come from: a caller's, kept from an earlier frame of
// a sequence, or new.
#pragma once

#include <functional>

#include "lumetra/lumetra.h"

using NewImage =
    std::function<lumetra::Image(int width, int height, lumetra::Depth depth, int margin)>;

// The caller's image, or a new one, zero-filled, where `new_image` is empty.
inline lumetra::Image MakeImage(const NewImage& new_image, int width, int height,
                                lumetra::Depth depth, int margin) {
    return new_image ? new_image(width, height, depth, margin)
                     : lumetra::Image(width, height, depth, margin);
}
