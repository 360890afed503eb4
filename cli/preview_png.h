// Host images as 8-bit PNG in memory, for the page.
#pragma once

#include <string>

#include "lumetra/lumetra.h"

// R, G, B, A at 8 bits, straight alpha, converted as the render command converts
// for an 8-bit file. Fast compression: the page wants it soon, not small.
std::string EncodePng8(const lumetra::Image& image);
