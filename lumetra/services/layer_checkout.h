// The two-phase render's callbacks: input checkouts in pre-render, pixels and
// the output world in region render.
#pragma once

#include <cstdint>

#include "host/two_phase.h"

namespace lumetra {

int32_t HostCheckoutLayer(EffectRef effect_ref, int32_t index, int32_t checkout_id,
                          const RenderRequest* request, int32_t current_time, int32_t time_step,
                          uint32_t time_scale, CheckoutResult* result);
int32_t HostCheckoutLayerPixels(EffectRef effect_ref, int32_t checkout_id, EffectWorld** world);
int32_t HostCheckinLayerPixels(EffectRef effect_ref, int32_t checkout_id);
int32_t HostCheckoutOutput(EffectRef effect_ref, EffectWorld** world);

}  // namespace lumetra
