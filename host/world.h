// EffectWorld: an image buffer owned by the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/types.h"

// The listed fields (width, height, extent_hint) are all the effect reads; the
// rest is host-private, fixed here so every host lays it out the same way.
struct EffectWorld {
    void* data;             // 0x00 host: first pixel of row 0
    int64_t row_bytes;      // 0x08 host: bytes from one row to the next
    uint32_t pixel_format;  // 0x10 host: PIXEL_FORMAT_* tag
    int32_t origin_x;       // 0x14 host: column 0 in layer coordinates
    int32_t origin_y;       // 0x18 host: row 0 in layer coordinates
    uint8_t reserved_1c[8];
    int32_t width;        // 0x24
    int32_t height;       // 0x28
    IntRect extent_hint;  // 0x2C, world coordinates
};

static_assert(offsetof(EffectWorld, width) == 0x24);
static_assert(offsetof(EffectWorld, height) == 0x28);
static_assert(offsetof(EffectWorld, extent_hint) == 0x2C);
static_assert(sizeof(EffectWorld) <= 120, "must fit the value part of a ParamDef");
