// One frei0r instance: an effect instance and the two worlds of its fixed frame size.
#include "frei0r/filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "frei0r/frame_convert.h"
#include "frei0r/messages.h"
#include "frei0r/preview.h"
#include "frei0r/thread_budget.h"
#include "host/codes.h"

namespace {

using lumetra::Depth;

// frei0r gives seconds. At one frame a second current_time counts milliseconds, in
// an int32 the host cannot go past; the effect does not vary with time, so far-off
// times are held at the limit rather than refused.
constexpr double kTimeLimit = 2.0e6;

lumetra::RenderOptions RenderOptionsOf(const Filter& filter, double time) {
    lumetra::RenderOptions options;
    options.fill_colour = filter.fill_colour;
    // A video frame is a whole picture: its border is not an edge of the matte.
    options.edge = lumetra::Edge::Repeat;
    options.fps = 1;
    options.frame = std::isfinite(time) ? std::clamp(time, -kTimeLimit, kTimeLimit) : 0;
    return options;
}

void ReportRenderFailure(Filter& filter, const char* why) {
    if (filter.render_failure_reported) return;
    filter.render_failure_reported = true;
    Report(std::string("render failed, frames pass through unchanged: ") + why);
}

void PassThrough(const Filter& filter, const uint32_t* in, uint32_t* out) {
    if (in == out) return;
    std::memmove(out, in, size_t(filter.input.width()) * size_t(filter.input.height()) * 4);
}

}  // namespace

Filter::Filter(std::shared_ptr<lumetra::Plugin> plugin, const Catalog& catalog, int width,
               int height)
    : fx(std::move(plugin)),
      choke_scale(catalog.choke_scale),
      input(width, height, Depth::Eight),
      output(width, height, Depth::Eight) {
    SetFilterParam(*this, FREI0R_CHOKE, Frei0rFromChoke(catalog.choke_default, choke_scale));
    SetFilterParam(*this, FREI0R_VIEW, Frei0rFromView(catalog.view_default));
}

void SetFilterParam(Filter& filter, int index, double value) {
    if (!std::isfinite(value)) return;
    std::lock_guard<std::mutex> lock(filter.busy);
    if (index == FREI0R_CHOKE) {
        filter.choke = ChokeFromFrei0r(value, filter.choke_scale);
        filter.fx.set_constant(PARAM_CHOKE, filter.choke);
    } else if (index == FREI0R_VIEW) {
        filter.view = ViewFromFrei0r(value);
        filter.fx.set_constant(PARAM_VIEW, filter.view);
    } else if (index == FREI0R_PICTURE_WIDTH) {
        filter.picture_width = PictureWidthFromFrei0r(value);
    } else if (index == FREI0R_FILL_COLOUR) {
        filter.fill_colour = OnFromFrei0r(value);
    }
}

std::optional<double> FilterParam(Filter& filter, int index) {
    std::lock_guard<std::mutex> lock(filter.busy);
    if (index == FREI0R_CHOKE) return Frei0rFromChoke(filter.choke, filter.choke_scale);
    if (index == FREI0R_VIEW) return Frei0rFromView(filter.view);
    if (index == FREI0R_PICTURE_WIDTH) return double(filter.picture_width);
    if (index == FREI0R_FILL_COLOUR) return filter.fill_colour ? 1.0 : 0.0;
    return std::nullopt;
}

void UpdateFilter(Filter& filter, double time, const uint32_t* in, uint32_t* out) {
    std::lock_guard<std::mutex> lock(filter.busy);
    FrameInFlight frame;
    try {
        filter.fx.set_threads(frame.threads());
        RgbaToWorld(in, filter.input);
        lumetra::RenderOptions options = RenderOptionsOf(filter, time);
        if (IsPreview(filter.input, filter.picture_width)) {
            EnlargeToPicture(filter.input, filter.picture_width, filter.picture, options);
            filter.fx.render_into(filter.picture, options, filter.output);
        } else {
            filter.fx.render_into(filter.input, options, filter.output);
        }
        WorldToRgba(filter.output, out);
    } catch (const std::exception& e) {
        ReportRenderFailure(filter, e.what());
        PassThrough(filter, in, out);
    }
}
