// The picture beyond the frame's edge, for the repeat edge: each pixel outside
// the frame takes the value of the nearest frame pixel.
#pragma once

#include "host/types.h"
#include "lumetra/lumetra.h"

namespace lumetra {

// An image covering `rect` (layer coordinates, not empty), placed there: inside
// `layer` its pixels, outside them the layer's edge pixels repeated.
Image RepeatEdges(const Image& layer, const IntRect& rect);

}  // namespace lumetra
