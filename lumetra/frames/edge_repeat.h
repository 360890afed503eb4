// The picture beyond the frame's edge, for the repeat edge: each pixel outside
// the frame takes the value of the nearest frame pixel.
#pragma once

#include "host/types.h"
#include "host/world.h"
#include "lumetra/lumetra.h"

namespace lumetra {

// The pixels of `to` (placed on `rect`, layer coordinates, not empty; the layer's
// depth): inside `layer` its pixels, outside them the layer's edge pixels
// repeated. `to` may view the layer itself and its margin: then only the margin
// is written.
void RepeatEdges(const Image& layer, const IntRect& rect, const EffectWorld& to);

}  // namespace lumetra
