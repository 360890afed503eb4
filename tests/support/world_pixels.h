// Pixel access and a plain per-pixel iterate for the test hosts, which reach a
// world's pixels through its host-private fields.
#pragma once

#include <cstdint>

#include "host/codes.h"
#include "host/types.h"
#include "host/world.h"

namespace test_support {

// Pixel (x, y) of a world, in the world's own coordinates.
template <typename Pixel>
Pixel* PixelAt(const EffectWorld* world, int32_t x, int32_t y) {
    return reinterpret_cast<Pixel*>(static_cast<uint8_t*>(world->data) + y * world->row_bytes) + x;
}

// Calls row_fn once for every pixel of area; the first nonzero code ends the walk.
template <typename Pixel, typename RowFn>
int32_t IteratePixels(EffectWorld* src, const IntRect* area, void* refcon, RowFn row_fn,
                      EffectWorld* dst) {
    for (int32_t y = area->top; y < area->bottom; ++y) {
        for (int32_t x = area->left; x < area->right; ++x) {
            const int32_t err =
                row_fn(refcon, x, y, PixelAt<Pixel>(src, x, y), PixelAt<Pixel>(dst, x, y));
            if (err != ERR_NONE) return err;
        }
    }
    return ERR_NONE;
}

}  // namespace test_support
