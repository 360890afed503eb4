// The engine built once more per clone, without the others, its names under
// lumetra_<clone>_clone (tests/blur/CMakeLists.txt): each clone's code, callable
// beside the engine whose clone the processor picked.
#pragma once

#include <cstdint>

#include "host/world.h"

namespace lumetra_default_clone {
int32_t BlurAlpha(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst,
                  int threads);
}  // namespace lumetra_default_clone

namespace lumetra_avx2_clone {
int32_t BlurAlpha(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst,
                  int threads);
}  // namespace lumetra_avx2_clone
