// One render of a NumPy array's pixels through the frame core.
#include "python/render_array.h"

#include <cmath>

#include "frame/frame_cost.h"
#include "frame/frame_render.h"
#include "frame/render_options.h"
#include "imagefile/sample_types.h"

void RenderArray(LoadedEffect& effect, const ArrayPixels& array, const ArrayRender& render,
                 const NewArray& new_array) {
    const FrameSettings& settings = render.settings;
    const ArrayChannels& channels = *ChannelsFor(array.channels);
    // The array is the picture and holds all of it: its data and display windows.
    const IntRect frame{0, 0, array.width, array.height};
    CheckRegion(settings, frame);
    const FrameFacts facts{frame, frame, array.channels, DepthOf(array.type)};

    InstanceLease lease(effect);
    lumetra::Instance& instance = *lease;
    instance.set_threads(render.threads);
    ApplySettings(instance, settings);
    const int margin =
        UseFor(instance, settings, facts, {int32_t(std::lround(render.frame))}).margin;
    // Kept images hold what the last render left: every pixel is written anew.
    lumetra::Image input =
        TakeImage(effect.images, array.width, array.height, facts.depth, 0, margin);
    input.x = input.y = 0;
    ArrayToHost(array, channels, render.premultiplied, input, render.threads);

    const NewImage kept = [&](int width, int height, lumetra::Depth depth, int m) {
        return TakeImage(effect.images, width, height, depth, 0, m);
    };
    RenderedPicture picture =
        RenderFrame(instance, settings, render.frame, input, frame, kept, UnchangedBy::Writer);
    const lumetra::Image& result = picture.result;
    const OutputPixels out = new_array(result.height(), result.width(), channels.out_channels);
    const Unchanged unchanged{&input, &array};
    HostToArray(result, out, settings.view == VIEW_MATTE ? channels.out_matte : channels.out_final,
                render.premultiplied, KeepsUnchanged(settings) ? &unchanged : nullptr,
                render.threads);
    KeepImage(effect.images, std::move(input));
    KeepImage(effect.images, std::move(picture.result));
    lease.give_back();
}
