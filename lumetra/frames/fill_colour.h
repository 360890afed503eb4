// Colour under zero alpha filled from the nearest visible pixels, so a spread
// reveals the object's colour and not whatever the file held there (mostly black).
#pragma once

#include "lumetra/lumetra.h"

namespace lumetra {

// Push-pull: a pyramid of 2x2 means over the pixels with alpha above 0 (pull),
// then every pixel with alpha 0 takes the colour of the level above, bilinearly
// over its known pixels (push), level by level down to the frame. Pixels with alpha above 0, and
// every alpha, stay as they are; a frame with no visible pixel is left alone.
void FillColourUnderZeroAlpha(Image& image);

}  // namespace lumetra
