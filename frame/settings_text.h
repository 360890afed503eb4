// A frame's settings as the command line and the preview's requests give them:
// --view, --edge, --region and --downsample in their argument forms.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "host/types.h"
#include "lumetra/lumetra.h"

// What lies beyond the picture when nothing is said: it goes on past its edge.
constexpr lumetra::Edge kDefaultEdge = lumetra::Edge::Repeat;

// "final" or "matte".
int32_t ParseView(std::string_view text);

// "repeat" or "transparent".
lumetra::Edge ParseEdge(std::string_view text);

// "X0,Y0,X1,Y1" with X1 > X0 and Y1 > Y0.
IntRect ParseRegion(std::string_view text);

// "N/D" or "N/D,N/D" (x, then y) with 1 <= N <= D.
std::pair<RationalScale, RationalScale> ParseDownsample(std::string_view text);
