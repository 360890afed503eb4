// The choke amount as a blur radius and a level window.
#pragma once

#include <cstdint>

#include "host/in_out_data.h"
#include "host/types.h"

// A zero denominator counts as full resolution, so no infinite or NaN factor
// reaches the radius or the integer conversions that follow it.
double DownsampleFactor(RationalScale scale);

// radius: blur radius in pixels of the current render (scaled by the downsample
// factors); black < white: the level window on the 8-bit scale, 0..255. black and
// white may point at the same location when only the radius is wanted.
int32_t ComputeChokeWindow(const HostInData* in_data, Fixed choke, int32_t* black, int32_t* white,
                           double* radius);
