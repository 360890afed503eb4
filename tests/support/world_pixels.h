// A plain per-pixel iterate for the test hosts.
#pragma once

#include <cstdint>

#include "host/codes.h"
#include "host/pixel_format.h"
#include "host/types.h"
#include "host/world.h"

namespace test_support {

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
