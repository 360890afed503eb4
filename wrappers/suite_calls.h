// One blur pass and one float iteration through suites held for the call.
#pragma once

#include <cstdint>

#include "host/callbacks.h"
#include "host/in_out_data.h"
#include "host/world.h"

// out_data may be null: a refused suite then writes no message.
int32_t BlurWorld(const HostInData* in_data, HostOutData* out_data, const EffectWorld* src,
                  float radius_a, float radius_b, int32_t mode, int32_t opt1, int32_t opt2,
                  int32_t opt3, EffectWorld* dst);

// The suite's iterate gets the HostInData pointer itself; a failure writes no message.
int32_t IterateFloat(HostInData* in_data, int32_t progress_base, int32_t progress_final,
                     EffectWorld* src, const IntRect* area, void* refcon, RowFnFloat row_fn,
                     EffectWorld* dst);
