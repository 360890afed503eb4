// The bit depth of a world, from the pixel-format tag the world suite reports.
#pragma once

#include <cstdint>

#include "host/in_out_data.h"
#include "host/world.h"

constexpr const char* kUnexpectedPixelFormatMessage =
    "Unexpected pixel format in LMFX_GetEffectWorldRGBDepth()";

// depth receives 8, 16 or 32 and is written only on success; any other tag gives
// 516 with the flag and message in out_data (required).
int32_t LMFX_GetEffectWorldRGBDepth(const HostInData* in_data, HostOutData* out_data,
                                    const EffectWorld* world, int32_t* depth);
