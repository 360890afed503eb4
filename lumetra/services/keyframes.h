// Parameter values over time: a constant or keyframes, in real units.
#pragma once

#include <vector>

#include "host/types.h"
#include "lumetra/lumetra.h"

namespace lumetra {

enum class Interpolation { Linear, Hold };

// The value at `frame` of keys sorted by frame: linear between neighbours or held
// from the last key at or before it; before the first key and after the last the
// end value holds.
double ValueAt(const std::vector<Keyframe>& keys, Interpolation how, double frame);

// Real units to 16.16 fixed point, rounded to nearest (halves away from zero).
Fixed ToFixed(double real);

}  // namespace lumetra
