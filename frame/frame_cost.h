// The bytes a frame holds, from its header and how it is rendered: one count for
// the frames a sequence keeps in flight and for the frame any command refuses as
// too large (--max-memory).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "host/types.h"
#include "lumetra/lumetra.h"

// What a frame's header says, before any pixel is read.
struct FrameFacts {
    IntRect data;     // the data window: the pixels the file holds
    IntRect display;  // the display window: the picture
    int channels = 0;
    lumetra::Depth depth = lumetra::Depth::Eight;  // the host depth it is read at
    int64_t strip_bytes = 0;    // one strip of its samples between the file and the host
    int64_t codec_bytes = 0;    // what its reader or writer holds beside a strip
    int64_t decoded_bytes = 0;  // the whole image in the reader's samples, where it decodes
                                // it all before handing out a row; 0 where it streams
};

// How a render uses the frame: the whole host images it makes beside the input and
// the result (the repeat edge and a region copy the input grown by the effect's
// reach and render into a scratch of that size; the fill colour is one copy), and
// the margin of the input and result images, which spares the reach's two copies
// where the data window does not grow.
struct FrameUse {
    int render_copies = 2;  // the default settings': the repeat edge
    int margin = 0;
};

FrameUse UseOf(const FrameSettings& settings, int margin);

// What one frame holds while in flight, in bytes: `until_written` from its
// reservation until its write returns, `while_rendering` on top of that while its
// render runs. Frames render one at a time, so the frames in flight need room for
// the largest `while_rendering` among those still to render, not for their sum.
struct FrameBytes {
    int64_t while_rendering = 0;
    int64_t until_written = 0;
};

// From ReadImage until WriteImage of its render returns: the host images, the strips
// on their way to and from the files and what their codecs hold; while it renders,
// the render's copies and the blur's plane. Saturates at the largest int64_t.
FrameBytes CostOf(const FrameFacts& facts, const FrameUse& use);
// The same for a frame of several images rendered alike (GIF frames, ICO sizes).
FrameBytes CostOf(const std::vector<FrameFacts>& images, const FrameUse& use);

// Throws Failure naming `path` and --max-memory when the frame would hold more than
// `max_memory` at once; `at_least` where `bytes` are the least any render holds.
void CheckCost(const std::string& path, const FrameFacts& facts, const FrameBytes& bytes,
               int64_t max_memory, bool at_least = false);

// The same for a frame of several images rendered alike.
void CheckCost(const std::string& path, int images, const FrameBytes& bytes, int64_t max_memory);
