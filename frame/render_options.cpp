// A frame's settings as the effect takes them.
#include "frame/render_options.h"

#include <string>

#include "common/errors.h"
#include "host/rect.h"

void ApplySettings(lumetra::Instance& effect, const FrameSettings& settings) {
    effect.set_constant(PARAM_VIEW, settings.view);
    ApplyChoke(effect, settings.choke);
}

// View and choke are missing here because they reach the effect through ApplySettings, so a render
// needs both calls. The depth is not passed on either.
lumetra::RenderOptions OptionsFor(const FrameSettings& settings, double frame) {
    lumetra::RenderOptions options;
    options.frame = frame;
    options.fps = settings.fps;
    options.edge = settings.edge;
    options.fill_colour = settings.fill_colour;
    options.downsample_x = settings.downsample_x;
    options.downsample_y = settings.downsample_y;
    options.region = settings.region;
    return options;
}

lumetra::RenderOptions AtInputSize(lumetra::RenderOptions options) {
    options.downsample_x = options.downsample_y = {1, 1};
    // The region is counted in proxy pixels, so once the scale is back to 1/1 its numbers would
    // name a different part of the frame.
    options.region.reset();
    return options;
}

bool IsInputSized(const FrameSettings& settings) {
    // The presence of a region decides, not its extent: one that covers the whole frame still
    // gives false.
    return !settings.region && IsIdentity(settings.downsample_x, settings.downsample_y);
}

bool KeepsUnchanged(const FrameSettings& settings) {
    // A region does not matter here, since it cuts the render without moving or scaling its
    // pixels.
    return settings.view == VIEW_FINAL_OUTPUT &&
           IsIdentity(settings.downsample_x, settings.downsample_y);
}

void CheckRegion(const FrameSettings& settings, const IntRect& data) {
    if (!settings.region) return;
    const IntRect& r = *settings.region;
    // The data window is brought to the region's own pixels first; comparing it at full size would
    // let a region of a downsampled frame reach past the picture.
    const IntRect f = lumetra::ProxyRect(data, settings.downsample_x, settings.downsample_y);
    if (Contains(f, r)) return;
    const auto corner = [](int32_t x, int32_t y) {
        return std::to_string(x) + "," + std::to_string(y);
    };
    throw UsageError("--region " + corner(r.left, r.top) + "," + corner(r.right, r.bottom) +
                     " must lie within the frame (" + corner(f.left, f.top) + " to " +
                     corner(f.right, f.bottom) + ")");
}
