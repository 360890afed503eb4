// What a frame's header says before any pixel is read: where it lies, and the
// bytes it will hold while it is read, rendered and written.
#pragma once

#include <optional>
#include <string>

#include "host/types.h"
#include "imagefile/input_checks.h"
#include "lumetra/lumetra.h"
#include "sequence/frame_pipeline.h"

// A frame's data window, display window and host depth (at `depth` as ReadImage
// takes it), from its header. Throws Failure naming the file when it cannot be opened
// or its headers are over `limits`.
struct FrameHeader {
    IntRect data;
    IntRect display;
    lumetra::Depth depth;
};
FrameHeader HeaderOf(const std::string& path, std::optional<lumetra::Depth> depth,
                     const InputLimits& limits);

// Bytes a frame holds at most from its header: from ReadImage (at `depth` as
// ReadImage takes it) until WriteImage of its render returns, the host images, the
// strips on their way to and from the files and what their codecs hold; while it
// renders, `render_copies` whole host images the render makes beside them, and the
// blur's plane. The input and the result have a margin of `margin` pixels; where the
// data window does not grow, that spares the render its two copies for the effect's
// reach (`render_copies` counts them). Throws Failure naming the file when it cannot
// be opened or its headers are over `limits`.
FrameBytes CostOfFrame(const std::string& path, std::optional<lumetra::Depth> depth,
                       const InputLimits& limits, int render_copies, int margin = 0);
