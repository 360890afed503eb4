// The engine built once more without clones, its names under lumetra_default_clone
// (tests/blur/CMakeLists.txt): the code of the default clone, callable beside the
// engine whose clone the processor picked.
#pragma once

#include <cstdint>

#include "host/world.h"

namespace lumetra_default_clone {

int32_t BlurAlpha(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst,
                  int threads);

}  // namespace lumetra_default_clone
