// The picture beyond the frame's edge, for the repeat edge: each pixel outside
// the frame takes the value of the nearest frame pixel.
#pragma once

#include "host/types.h"
#include "lumetra/lumetra.h"

namespace lumetra {

// `out` (of rect's size and the layer's depth) placed on `rect` (layer coordinates,
// not empty) and filled: inside `layer` its pixels, outside them the layer's edge
// pixels repeated.
void RepeatEdges(const Image& layer, const IntRect& rect, Image& out);

}  // namespace lumetra
