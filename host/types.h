// Scalar types and pixel layouts shared by the effect and every host.
#pragma once

#include <cstdint>

using Fixed = int32_t;  // 16.16 fixed point

constexpr double kFixedToReal = 1.0 / 65536.0;

struct IntRect {
    int32_t left;
    int32_t top;
    int32_t right;   // exclusive
    int32_t bottom;  // exclusive
};

// Denominator is unsigned: a top bit set reads as a large positive number.
struct RationalScale {
    int32_t num;
    uint32_t den;
};

inline double RationalValue(RationalScale s) { return double(s.num) / double(s.den); }

// A host handle: pointer to a pointer to a host-owned block.
using Handle = void**;

// Opaque token naming one effect instance to the host.
struct EffectRefTag;
using EffectRef = EffectRefTag*;

// Alpha first, then red, green, blue.
struct Pixel8 {
    uint8_t alpha, red, green, blue;
};
struct Pixel16 {
    uint16_t alpha, red, green, blue;  // full is 32768
};
struct PixelFloat {
    float alpha, red, green, blue;
};

constexpr uint8_t kFull8 = 255;
constexpr uint16_t kFull16 = 32768;
constexpr float kFullFloat = 1.0f;

static_assert(sizeof(IntRect) == 16);
static_assert(sizeof(RationalScale) == 8);
static_assert(sizeof(Pixel8) == 4);
static_assert(sizeof(Pixel16) == 8);
static_assert(sizeof(PixelFloat) == 16);
