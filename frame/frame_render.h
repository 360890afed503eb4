// One frame rendered as every front renders it: its settings' options, the input
// grown to the effect's reach within the picture, the render, and the pixels it
// left alone kept as they were (frame/unchanged.h).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "frame/frame_cost.h"
#include "frame/new_image.h"
#include "frame/settings.h"
#include "host/types.h"
#include "lumetra/lumetra.h"

struct RenderedPicture {
    lumetra::Image grown;   // the input on the grown window, where it had to grow
    lumetra::Image result;  // placed in layer coordinates (proxy pixels when downsampled)
    // What the effect was given: `grown`, or where it did not grow, the input.
    const lumetra::Image& given(const lumetra::Image& input) const {
        return grown.width() > 0 ? grown : input;
    }
};

// Who applies the unchanged rule: the render on its host images, or the writer of
// a file, from the file's own samples (which the host images may not hold exactly).
enum class UnchangedBy { Render, Writer };

// A caller that renders one input again and again may keep what a render makes of
// it (lumetra::MakeLayer: its fill, its proxy): the layer it keeps for these
// options, made on first use, or null for the render to make its own.
using LayerFor = std::function<const lumetra::Image*(const lumetra::RenderOptions& options)>;

// Frame `frame` of `input` (its data window; `display` the picture it lies in) with
// `effect`, whose parameters ApplySettings set. The result comes from `new_image`,
// with the input's margin where it is of the input's size. Where the input is given as it is (its
// window need not grow), the render works on the `kept` layer. Throws lumetra::Error.
RenderedPicture RenderFrame(lumetra::Instance& effect, const FrameSettings& settings, double frame,
                            const lumetra::Image& input, const IntRect& display,
                            const NewImage& new_image = {},
                            UnchangedBy unchanged = UnchangedBy::Render, const LayerFor& kept = {});

// How the frames of these settings are read and rendered (frame/frame_cost.h),
// `effect` set up by ApplySettings. Their host images get a margin of the effect's
// reach at every frame where the repeat edge renders whole frames at the input's
// size whose data window holds the picture, so it does not grow; else none. Sized
// from the first frame's facts: a frame it does not fit renders through the host's
// copies instead. None too when the effect refuses the query, for the frame is
// refused when read, in the frame's own words.
FrameUse UseFor(lumetra::Instance& effect, const FrameSettings& settings, const FrameFacts& first,
                const std::vector<int32_t>& frames);
