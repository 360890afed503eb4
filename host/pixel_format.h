// Each pixel type's channel, pixel-format tag and full value, the one dispatch from a
// tag to its pixel type, and how hosts reach a world's pixels.
#pragma once

#include <cstdint>

#include "host/codes.h"
#include "host/types.h"
#include "host/world.h"

template <typename Pixel>
struct PixelTraits;
template <>
struct PixelTraits<Pixel8> {
    using Channel = uint8_t;
    static constexpr uint32_t kFormat = PIXEL_FORMAT_8;
    static constexpr Channel kFull = kFull8;
};
template <>
struct PixelTraits<Pixel16> {
    using Channel = uint16_t;
    static constexpr uint32_t kFormat = PIXEL_FORMAT_16;
    static constexpr Channel kFull = kFull16;
};
template <>
struct PixelTraits<PixelFloat> {
    using Channel = float;
    static constexpr uint32_t kFormat = PIXEL_FORMAT_FLOAT;
    static constexpr Channel kFull = kFullFloat;
};

// Calls f.template operator()<Pixel>() for the pixel type a format tag names, so a
// generic lambda `[&]<typename Pixel>() {...}` runs at that type; false for an
// unknown tag, f not called.
template <typename F>
bool WithPixelType(uint32_t format, F&& f) {
    switch (format) {
        case PIXEL_FORMAT_8:
            f.template operator()<Pixel8>();
            return true;
        case PIXEL_FORMAT_16:
            f.template operator()<Pixel16>();
            return true;
        case PIXEL_FORMAT_FLOAT:
            f.template operator()<PixelFloat>();
            return true;
    }
    return false;
}

// Pixel (x, y) of a world, in the world's own coordinates, through the host-private
// fields; the effect itself never calls this.
template <typename Pixel>
Pixel* PixelAt(const EffectWorld* world, int32_t x, int32_t y) {
    return reinterpret_cast<Pixel*>(static_cast<uint8_t*>(world->data) + y * world->row_bytes) + x;
}
