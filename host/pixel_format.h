// Which pixel type each pixel-format tag holds, and how hosts reach a world's pixels.
#pragma once

#include <cstdint>

#include "host/codes.h"
#include "host/types.h"
#include "host/world.h"

template <typename Pixel>
constexpr uint32_t kPixelFormatOf = 0;
template <>
inline constexpr uint32_t kPixelFormatOf<Pixel8> = PIXEL_FORMAT_8;
template <>
inline constexpr uint32_t kPixelFormatOf<Pixel16> = PIXEL_FORMAT_16;
template <>
inline constexpr uint32_t kPixelFormatOf<PixelFloat> = PIXEL_FORMAT_FLOAT;

// Pixel (x, y) of a world, in the world's own coordinates, through the host-private
// fields; the effect itself never calls this.
template <typename Pixel>
Pixel* PixelAt(const EffectWorld* world, int32_t x, int32_t y) {
    return reinterpret_cast<Pixel*>(static_cast<uint8_t*>(world->data) + y * world->row_bytes) + x;
}
