// "NVB Blur Suite": the effect's one blur call, checked and handed to the engine.
#pragma once

#include <cstdint>

#include "host/types.h"
#include "host/world.h"

namespace lumetra {

int32_t HostBlur(EffectRef effect_ref, const EffectWorld* src, float radius_a, float radius_b,
                 int32_t mode, int32_t opt1, int32_t opt2, int32_t opt3, EffectWorld* dst);

}  // namespace lumetra
