// The minimal host's own blur, behind its blur suite.
#pragma once

#include <cstdint>

#include "host/world.h"

// dst gets src's color and src's alpha averaged over a square reaching radius_a
// across and radius_b down, with fractional weights at the square's edge. Worlds
// meet in layer coordinates; src is transparent outside its bounds; src may be dst.
// Only additions, products and quotients of doubles: every build gives the same bits.
// False for worlds of different or unknown formats.
bool MinimalHostBlur(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst);
