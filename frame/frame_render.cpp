// One frame rendered as every front renders it.
#include "frame/frame_render.h"

#include <algorithm>

#include "frame/frame_window.h"
#include "frame/render_options.h"
#include "frame/unchanged.h"
#include "host/rect.h"

RenderedPicture RenderFrame(lumetra::Instance& effect, const FrameSettings& settings, double frame,
                            const lumetra::Image& input, const IntRect& display,
                            const NewImage& new_image, UnchangedBy unchanged,
                            const LayerFor& kept) {
    lumetra::RenderOptions options = OptionsFor(settings, frame);
    RenderedPicture picture;
    // Refers to `input` or to `picture.grown`, so both must stay in place until the render is
    // done. The reach is asked for at the input's size, before any downsample or region counts.
    const lumetra::Image& given =
        GrownInput(effect, input, display, AtInputSize(options), picture.grown);
    // A kept layer is made from `input`; it would not fit the pixels of a grown window.
    if (kept && &given == &input) options.layer = kept(options);
    // An output of the input's size keeps the input's margin, for the effect's work
    // around the result.
    const IntRect at = effect.render_rect(given, options);
    picture.result = MakeImage(new_image, int(Width(at)), int(Height(at)), given.depth(),
                               IsInputSized(settings) ? given.margin() : 0);
    effect.render_into(given, options, picture.result);
    if (unchanged == UnchangedBy::Render && KeepsUnchanged(settings)) {
        // Compares against `input`, not `given`: the grown border is no part of what the caller
        // supplied.
        KeepUnchanged(input, picture.result);
    }
    return picture;
}

FrameUse UseFor(lumetra::Instance& effect, const FrameSettings& settings, const FrameFacts& first,
                const std::vector<int32_t>& frames) {
    if (settings.edge != lumetra::Edge::Repeat || !IsInputSized(settings) ||
        !Contains(first.data, first.display)) {
        return UseOf(settings, 0);
    }
    int margin = 0;
    try {
        for (int32_t frame : frames) {
            // One margin serves all the frames, so the farthest reach counts: reaches of 3, 8 and
            // 5 give 8. An empty list leaves 0.
            margin = std::max(margin,
                              effect.reach(first.data, first.depth, OptionsFor(settings, frame)));
        }
    } catch (const lumetra::Error&) {
        // One refused frame drops the margin for all of them, whatever the earlier ones gave.
        return UseOf(settings, 0);
    }
    return UseOf(settings, margin);
}
