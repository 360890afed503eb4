// Records of the two-phase render: pre-render and region render.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/types.h"
#include "host/world.h"

// Holds the records of a render done in two steps. In the first, the effect asks for its layers
// with a RenderRequest, gets back only rectangles, and states its own result rectangles; in the
// second it fetches the pixels and the output world. The checkout_id links the steps: the number
// given to checkout_layer is the one later used to fetch and return that layer's pixels.
struct RenderRequest {
    IntRect rect;
    int32_t field;
    uint32_t channel_mask;  // bit 0: alpha
    uint8_t preserve_rgb_of_zero_alpha;
    // Starts at 0x19, right after the single flag byte; 25 + 19 = 44, the size checked below.
    uint8_t host_19[19];
};

// Test it with a bitwise and, since channel_mask can carry other bits as well.
constexpr uint32_t kChannelAlpha = 1;

// Has the same layout as PreRenderOutput but the opposite direction: checkout_layer fills this one
// about an input, while the effect fills the other about its result.
struct CheckoutResult {
    IntRect result_rect;
    IntRect max_result_rect;
    uint8_t host_20[8];
};

struct PreRenderInput {
    RenderRequest request;
    uint8_t host_2c[4];
};

struct PreRenderOutput {
    IntRect result_rect;
    IntRect max_result_rect;
    uint8_t host_20[8];
};

struct PreRenderCallbacks {
    // The time is passed explicitly, in the same three parts that HostInData carries:
    // current_time, time_step and time_scale.
    int32_t (*checkout_layer)(EffectRef effect_ref, int32_t index, int32_t checkout_id,
                              const RenderRequest* request, int32_t current_time, int32_t time_step,
                              uint32_t time_scale, CheckoutResult* result);
};

struct PreRenderExtra {
    PreRenderInput* input;
    PreRenderOutput* output;
    PreRenderCallbacks* cb;
};

struct RegionRenderCallbacks {
    // The world comes back through a pointer to a pointer, so the effect receives an existing
    // world rather than supplying one to fill.
    int32_t (*checkout_layer_pixels)(EffectRef effect_ref, int32_t checkout_id,
                                     EffectWorld** world);
    // Takes the id alone, so the effect must keep the id, not the world pointer, to return the
    // pixels. The output has no matching return call in this table.
    int32_t (*checkin_layer_pixels)(EffectRef effect_ref, int32_t checkout_id);
    int32_t (*checkout_output)(EffectRef effect_ref, EffectWorld** world);
};

struct RegionRenderExtra {
    // Keeps cb at 0x08, the offset checked below.
    void* host_00;
    RegionRenderCallbacks* cb;
};

static_assert(sizeof(RenderRequest) == 44);
static_assert(offsetof(RenderRequest, rect) == 0x00);
static_assert(offsetof(RenderRequest, field) == 0x10);
static_assert(offsetof(RenderRequest, channel_mask) == 0x14);
static_assert(offsetof(RenderRequest, preserve_rgb_of_zero_alpha) == 0x18);
static_assert(offsetof(PreRenderInput, request) == 0x00);
static_assert(offsetof(PreRenderOutput, result_rect) == 0x00);
static_assert(offsetof(PreRenderOutput, max_result_rect) == 0x10);
static_assert(offsetof(CheckoutResult, result_rect) == 0x00);
static_assert(offsetof(CheckoutResult, max_result_rect) == 0x10);
static_assert(sizeof(CheckoutResult) == 0x28);
static_assert(offsetof(PreRenderExtra, input) == 0x00);
static_assert(offsetof(PreRenderExtra, output) == 0x08);
static_assert(offsetof(PreRenderExtra, cb) == 0x10);
static_assert(offsetof(PreRenderCallbacks, checkout_layer) == 0x00);
static_assert(offsetof(RegionRenderExtra, cb) == 0x08);
static_assert(offsetof(RegionRenderCallbacks, checkout_layer_pixels) == 0x00);
static_assert(offsetof(RegionRenderCallbacks, checkin_layer_pixels) == 0x08);
static_assert(offsetof(RegionRenderCallbacks, checkout_output) == 0x10);
