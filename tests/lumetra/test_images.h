// Images for the host tests: deterministic layers, exact comparisons.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "lumetra/lumetra.h"

namespace testimg {

using lumetra::Depth;
using lumetra::Image;

constexpr Depth kDepths[] = {Depth::Eight, Depth::Sixteen, Depth::Float};

// Channels in 0..1, alpha first, stored at the image's depth (8 and 16 bits round).
void SetPixel(Image& image, int x, int y, std::array<double, 4> argb);
std::array<double, 4> GetPixel(const Image& image, int x, int y);

// A layer with opaque, transparent and soft areas, hard edges and noisy color.
Image Pattern(int width, int height, Depth depth, uint32_t seed = 1);

// An opaque disc of `radius` centred at (cx, cy), its edge anti-aliased by coverage.
Image Disc(int width, int height, Depth depth, double cx, double cy, double radius);

// "" when `part` equals, byte for byte, the same rectangle of `whole` (both placed
// by x, y); otherwise where they first differ.
std::string FirstDifference(const Image& whole, const Image& part);

std::string DepthName(Depth depth);

}  // namespace testimg
