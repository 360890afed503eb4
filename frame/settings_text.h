// A frame's settings as the command line and the preview's requests give them, in
// their argument forms, and back: --view, --edge, --depth, --fps, --region and
// --downsample. Each parser throws UsageError naming its option.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "host/types.h"
#include "lumetra/lumetra.h"

// "final" or "matte".
int32_t ParseView(std::string_view text);
const char* ViewText(int32_t view);

// "repeat" or "transparent".
lumetra::Edge ParseEdge(std::string_view text);
const char* EdgeText(lumetra::Edge edge);

// "8", "16" or "32", and "auto" (nullopt: as the input) where `allow_auto`.
std::optional<lumetra::Depth> ParseDepth(std::string_view text, bool allow_auto);

// Frames per second from 0.001 to 1000.
double ParseFps(std::string_view text);

// "X0,Y0,X1,Y1" with X1 > X0 and Y1 > Y0.
IntRect ParseRegion(std::string_view text);

// "N/D" or "N/D,N/D" (x, then y) with 1 <= N <= D.
std::pair<RationalScale, RationalScale> ParseDownsample(std::string_view text);
