// One frame in progress: the layer it reads, the worlds and checkouts handed out.
#pragma once

#include <deque>
#include <map>

#include "host/world.h"
#include "lumetra/frames/worlds.h"
#include "lumetra/lumetra.h"

namespace lumetra {

struct FrameCall {
    const Image* layer = nullptr;  // full size, or the proxy of a downsampled render
    IntRect layer_rect{};          // the layer's bounds in layer coordinates
    Edge edge = Edge::Transparent;
    std::deque<Image> extended;  // checkouts reaching beyond a repeat edge
    WorldTable worlds;
    std::deque<EffectWorld> handed;        // the copies the plug-in receives
    std::map<int32_t, IntRect> checkouts;  // input rectangles by checkout id, clipped
    Image* output_image = nullptr;         // the frame the output world views, or scratch
    EffectWorld output{};                  // output world of the region render
    bool output_known = false;
};

// Hands the plug-in a copy of a world the host keeps in its table.
EffectWorld* HandOut(FrameCall& frame, const EffectWorld& world, bool writable);

}  // namespace lumetra
