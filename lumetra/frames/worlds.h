// Worlds the host hands out during a frame, and how it recognises them again.
#pragma once

#include <deque>

#include "host/world.h"
#include "lumetra/lumetra.h"

namespace lumetra {

struct KnownWorld {
    EffectWorld world;  // the host's trusted copy
    bool writable;      // false for views of the layer
};

// Stable addresses: the blur and iterate services hand these out, never the
// plug-in's pointers, so a world the plug-in altered is simply not found.
using WorldTable = std::deque<KnownWorld>;

// The image's bounds and its margin, in layer coordinates.
IntRect WithMargin(const Image& image);

// A view of `rect` (layer coordinates) of an image placed at image.x, image.y;
// rect must lie inside the image and its margin. extent_hint covers the whole view.
EffectWorld ViewOf(const Image& image, IntRect rect);

const KnownWorld& AddWorld(WorldTable& table, const EffectWorld& world, bool writable);

// The known world with the same pixels, stride, format, place and size, or null.
const KnownWorld* FindWorld(const WorldTable& table, const EffectWorld* world);

}  // namespace lumetra
