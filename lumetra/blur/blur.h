// The blur engine behind the blur suite: alpha blurred, color copied. What it
// gives is told here; how, once, at the top of lumetra/blur/blur.cpp.
#pragma once

#include <cstdint>

#include "host/world.h"

namespace lumetra {

// dst receives src's color unchanged and src's alpha blurred, radius_a across and
// radius_b down, in layer coordinates (each world's origin_x, origin_y): a pixel of
// dst reads the src pixels at the same layer position and around it, and src counts
// as transparent (alpha 0, color 0) outside its bounds. src and dst have the same
// pixel format; they may be the same world (in place) or differ in size and place.
// Every pixel of dst is written. A negative or NaN radius, a radius above
// kMaxBlurRadius, worlds whose formats differ or are unknown, or a world reaching
// past the layer's int32 coordinates, give kHostErrBadArgument and leave dst
// untouched; running out of memory gives
// kHostErrOutOfMemory with dst partly written.
// threads: 0 means all cores. Safe to call from several threads at once.
//
// Memory: an alpha plane about a quarter of dst's size, kept by the calling thread
// for its next calls, and a little scratch per worker thread; views of one buffer
// that overlap without being the same world also take a copy of src.
// ReleaseKeptPlanes frees the calling thread's planes when no blur follows.
//
// The kernel, per direction, for a radius rho: three box filters in a row, whose
// half-widths add up to floor(2 rho) - 1, one of them widened by one more pixel on
// each side with an end weight frac(2 rho) (in steps of 1/256, coarser only for
// radii beyond 95). So it is Gaussian-shaped, normalised and symmetric, it
// reaches at most floor(2 rho) pixels from the centre, and it varies continuously
// with rho; below rho = 0.5 it is the identity, and radius 0 on both axes is an
// exact copy of src.
//
// Exactness: 8- and 16-bit results are exact integer arithmetic, each box rounded
// half up to the depth's own integer scale, so they do not depend on the tiling or
// the thread count. Float is single precision with a fixed order of operations: each
// box sums its window as a suffix of one block plus a prefix of the next, blocks of
// the window's length at fixed layer positions, so a result depends only on the src
// values within the reach and on where the pixel lies in the layer, never on a
// world's origin, the tiling or the thread count. A non-finite float alpha counts as
// 0 in the blur, a finite one beyond +-kFloatAlphaLimit as that limit, a 16-bit alpha
// above full (32768) as full. A constant alpha stays that constant farther than the
// reach from the border of src (in float, exactly for 0, 1 and the other values whose
// sums are exact, such as 0.5).
int32_t BlurAlpha(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst,
                  int threads);

void ReleaseKeptPlanes();

// Largest radius the engine accepts: far beyond any choke, and it keeps the integer
// sums within 32 bits and each thread's scratch small.
constexpr float kMaxBlurRadius = 1024.0f;

// Largest float alpha the blur takes as it is: a box's weighted sum, at most 32767
// weights of it, stays finite, so a huge alpha saturates instead of overflowing into
// a value the next pass reads as 0. A power of two, so constants stay exact.
constexpr float kFloatAlphaLimit = 0x1p112f;

}  // namespace lumetra
