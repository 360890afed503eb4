// A frame's settings: everything that decides the pixels of a render, one value for
// every front (the render command, the preview, the farm's plan).
#pragma once

#include <cstdint>
#include <optional>

#include "frame/choke_option.h"
#include "host/codes.h"
#include "host/types.h"
#include "lumetra/lumetra.h"

struct FrameSettings {
    ChokeSetting choke;
    int32_t view = VIEW_FINAL_OUTPUT;
    lumetra::Edge edge = lumetra::Edge::Repeat;  // the picture goes on past its edge
    bool fill_colour = false;  // colour under alpha 0 from the nearest visible pixels first
    RationalScale downsample_x{1, 1};
    RationalScale downsample_y{1, 1};
    std::optional<IntRect> region;  // proxy pixels when downsampled
    double fps = lumetra::kDefaultFps;
    std::optional<lumetra::Depth> depth;  // the host depth; nullopt: as the input
};
