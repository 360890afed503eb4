// The blur engine behind the blur suite: alpha blurred, color copied.
#pragma once

#include <cstdint>

#include "host/world.h"

namespace lumetra {

// dst receives src's color unchanged and src's alpha blurred, radius_a across and
// radius_b down, in layer coordinates (each world's origin_x, origin_y): a pixel of
// dst reads the src pixels at the same layer position and around it, and src counts
// as transparent (alpha 0, color 0) outside its bounds. src and dst have the same
// pixel format; they may be the same world (in place) or differ in size and place.
// Every pixel of dst is written. A negative or NaN radius, or worlds whose formats
// differ or are unknown, give kHostErrBadArgument and leave dst untouched.
// threads: 0 means all cores.
int32_t BlurAlpha(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst,
                  int threads);

}  // namespace lumetra
