// One frame in progress: the layer it reads, the worlds and checkouts handed out.
#pragma once

#include <deque>
#include <map>
#include <vector>

#include "frames/worlds.h"
#include "host/world.h"
#include "lumetra/lumetra.h"

namespace lumetra {

struct FrameCall {
    const Image* layer = nullptr;  // full size, or the proxy of a downsampled render
    IntRect layer_rect{};          // the layer's bounds in layer coordinates
    Edge edge = Edge::Transparent;
    std::deque<Image> extended;  // checkouts reaching beyond a repeat edge
    // The last render's images, reused where the size fits: a sequence's frames
    // land on memory already mapped.
    std::vector<Image>* spare = nullptr;
    WorldTable worlds;
    std::deque<EffectWorld> handed;        // the copies the plug-in receives
    std::map<int32_t, IntRect> checkouts;  // input rectangles by checkout id, clipped
    EffectWorld output{};                  // output world of the region render
    bool output_known = false;
};

// An image of that size and depth from `spare` (its pixels as the last render left
// them; its memory maybe a larger one's), or a new one, zero-filled.
Image TakeSpare(std::vector<Image>* spare, int width, int height, Depth depth);

// Hands the plug-in a copy of a world the host keeps in its table.
EffectWorld* HandOut(FrameCall& frame, const EffectWorld& world, bool writable);

}  // namespace lumetra
