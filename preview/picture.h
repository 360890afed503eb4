// Host images as the page takes them: 8-bit RGBA bytes, or the same as PNG.
#pragma once

#include <string>

#include "lumetra/lumetra.h"

// R, G, B, A at 8 bits, straight alpha, rows packed, converted as the render
// command converts for an 8-bit file.
std::string Rgba8(const lumetra::Image& image);

// Rgba8 as a PNG file, stored rather than compressed: over the loopback the page
// wants it soon, not small.
std::string EncodePng8(const lumetra::Image& image);
