// One frame of the effect: window, levels, two blur passes, then the row pass.
#pragma once

#include <cstdint>

#include "host/in_out_data.h"
#include "host/types.h"
#include "host/world.h"

// Only the output world's depth, size and extent_hint govern the render; the
// input is handed to the first blur pass and nothing else.
int32_t RenderChoke(HostInData* in_data, HostOutData* out_data, EffectWorld* input_world,
                    Fixed choke, bool matte, EffectWorld* output_world);

// src blurred into dst, then dst blurred in place, each pass at half the radii.
int32_t BlurWorldTwice(const HostInData* in_data, HostOutData* out_data, const EffectWorld* src,
                       float radius_a, float radius_b, EffectWorld* dst);
