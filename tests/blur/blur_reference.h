// The oracle for the blur engine: the same kernel, computed the plain way.
#pragma once

#include "host/world.h"

namespace blur_test {

// As lumetra::BlurAlpha for valid arguments, on one thread.
void ReferenceBlur(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst);

}  // namespace blur_test
