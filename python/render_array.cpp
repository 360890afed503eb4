// One render of a NumPy array's pixels through the frame core.
#include "python/render_array.h"

#include <cmath>

#include "imagefile/sample_types.h"

void RenderArray(LoadedEffect& effect, const ArrayPixels& array, const ArrayRender& render,
                 const NewArray& new_array) {
    const FrameSettings& settings = render.settings;
    const ArrayChannels& channels = *ChannelsFor(array.channels);
    // The array is the picture and holds all of it: its data and display windows.
    const IntRect frame{0, 0, array.width, array.height};
    CheckRegion(settings, frame);
    const FrameFacts facts{frame, frame, array.channels, DepthOf(array.type)};

    SlotLease slot(effect);
    lumetra::Instance& instance = slot->instance;
    instance.set_threads(render.threads);
    ApplySettings(instance, settings);
    const int margin = MarginFor(instance, settings, facts, {int32_t(std::lround(render.frame))});
    lumetra::Image input = Reuse(slot->input, array.width, array.height, facts.depth, margin);
    input.x = input.y = 0;
    ArrayToHost(array, channels, render.premultiplied, input, render.threads);

    const NewImage kept_result = [&](int width, int height, lumetra::Depth depth, int m) {
        return Reuse(slot->result, width, height, depth, m);
    };
    RenderedPicture picture = RenderFrame(instance, settings, render.frame, input, frame,
                                          kept_result, UnchangedBy::Writer);
    const lumetra::Image& result = picture.result;
    const OutputPixels out = new_array(result.height(), result.width(), channels.out_channels);
    const Unchanged unchanged{&input, &array};
    HostToArray(result, out, settings.view == VIEW_MATTE ? channels.out_matte : channels.out_final,
                render.premultiplied, KeepsUnchanged(settings) ? &unchanged : nullptr,
                render.threads);
    slot->input = std::move(input);
    slot->result = std::move(picture.result);
    slot.give_back();
}
