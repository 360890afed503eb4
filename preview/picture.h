// Host images as the page takes them: 8-bit RGBA bytes, the same as PNG, or one
// channel alone where the others are known.
#pragma once

#include <string>

#include "lumetra/lumetra.h"

// R, G, B, A at 8 bits, straight alpha, rows packed, converted as the render
// command converts for an 8-bit file.
std::string Rgba8(const lumetra::Image& image);

// Rgba8 as a PNG file, stored rather than compressed: over the loopback the page
// wants it soon, not small.
std::string EncodePng8(const lumetra::Image& image);

// One channel of Rgba8, as the host orders them (0 alpha, 1 red, 2 green, 3 blue),
// one byte a pixel.
std::string Channel8(const lumetra::Image& image, int channel);

// Every pixel gray and opaque, as the Matte view makes them: red for all four.
bool IsOpaqueGray(const lumetra::Image& image);

// Every pixel of `result` has the colour `source` has there, and none where the
// source has no pixels: a render that rewrote alpha alone.
bool HasColourOf(const lumetra::Image& result, const lumetra::Image& source);
