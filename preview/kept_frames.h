// The frames a preview keeps between requests, within a memory budget: each as it
// was read, with the layers its renders work on (lumetra::MakeLayer: a proxy per
// zoom, the colour filled), so a slider move at any zoom renders the kept layer
// alone. The frame shown least recently goes first; a frame whose file changed on
// disk is read again.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "imagefile/read_image.h"
#include "lumetra/lumetra.h"

struct KeptLayer {
    lumetra::RenderOptions made_for;  // its downsample and fill
    lumetra::Image image;
    uint64_t id = 0;
};

struct KeptFrame {
    int32_t frame = 0;
    SourceImage source;
    uint64_t id = 0;              // new with every read: what was made of one read is its own
    std::list<KeptLayer> layers;  // the most recently used first
};

struct KeptFrames {
    int64_t budget = 0;           // bytes of the frames and layers together
    std::list<KeptFrame> frames;  // the most recently used first
    uint64_t last_id = 0;
};

// The frame, read by `read` now when it is not kept or its file `path` changed since
// it was read. A frame that cannot be read is kept no more. Throws what `read` throws.
KeptFrame& FrameOf(KeptFrames& kept, int32_t frame, const std::string& path,
                   const std::function<SourceImage()>& read);

// The layer of `frame` a render with `options` works on, made now when not kept; null
// where the render works on the frame itself.
const KeptLayer* LayerOf(KeptFrames& kept, KeptFrame& frame, const lumetra::RenderOptions& options);

// The bytes the kept frames and layers hold.
int64_t KeptBytes(const KeptFrames& kept);
