// Stand-in for the frame core until it is on main: the subset the module calls,
// with its names, so switching is a change of includes.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "frame/choke_option.h"
#include "host/codes.h"
#include "host/rect.h"
#include "host/types.h"
#include "lumetra/lumetra.h"

// Carries a frame's settings to the effect, renders it and finds the pixels whose alpha stayed the
// same. Settings split two ways: ApplySettings sets the view and choke on the instance, while
// OptionsFor packs the rest for each render. MarginFor and RenderFrame call only OptionsFor, so
// ApplySettings has to come first. ForEachUnchangedRun then compares result with input through
// SameAlpha and reports the matching runs.
struct FrameSettings {
    ChokeSetting choke;
    int32_t view = VIEW_FINAL_OUTPUT;
    lumetra::Edge edge = lumetra::Edge::Repeat;
    bool fill_colour = false;
    RationalScale downsample_x{1, 1};
    RationalScale downsample_y{1, 1};
    std::optional<IntRect> region;
    double fps = lumetra::kDefaultFps;
};

struct FrameFacts {
    IntRect data;
    IntRect display;
    int channels = 0;
    lumetra::Depth depth = lumetra::Depth::Eight;
};

using NewImage =
    std::function<lumetra::Image(int width, int height, lumetra::Depth depth, int margin)>;

inline void ApplySettings(lumetra::Instance& effect, const FrameSettings& settings) {
    effect.set_constant(PARAM_VIEW, settings.view);
    ApplyChoke(effect, settings.choke);
}

inline lumetra::RenderOptions OptionsFor(const FrameSettings& settings, double frame) {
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

// Any region counts as a different size, even one that covers the whole frame.
inline bool IsInputSized(const FrameSettings& settings) {
    return !settings.region && IsIdentity(settings.downsample_x, settings.downsample_y);
}

// A region is allowed, since its pixels still match the input one to one; after scaling they no
// longer do.
inline bool KeepsUnchanged(const FrameSettings& settings) {
    return settings.view == VIEW_FINAL_OUTPUT &&
           IsIdentity(settings.downsample_x, settings.downsample_y);
}

inline void CheckRegion(const FrameSettings& settings, const IntRect& data) {
    if (!settings.region) return;
    // The region is measured in downsampled pixels. If data from 0,0 to 100,50 scales to 0,0 to
    // 50,25, the region 0,0,60,20 is refused although it fits the full-size data.
    const IntRect f = lumetra::ProxyRect(data, settings.downsample_x, settings.downsample_y);
    const IntRect& r = *settings.region;
    if (Contains(f, r)) return;
    const auto corner = [](int32_t x, int32_t y) {
        return std::to_string(x) + "," + std::to_string(y);
    };
    throw UsageError("--region " + corner(r.left, r.top) + "," + corner(r.right, r.bottom) +
                     " must lie within the frame (" + corner(f.left, f.top) + " to " +
                     corner(f.right, f.bottom) + ")");
}

struct RenderedPicture {
    lumetra::Image grown;
    lumetra::Image result;
};

enum class UnchangedBy { Render, Writer };

inline RenderedPicture RenderFrame(lumetra::Instance& effect, const FrameSettings& settings,
                                   double frame, const lumetra::Image& input, const IntRect&,
                                   const NewImage& new_image, UnchangedBy) {
    const lumetra::RenderOptions options = OptionsFor(settings, frame);
    RenderedPicture picture;
    // Only an input-sized result goes into an image from new_image, with the input's margin;
    // otherwise the effect makes its own.
    if (IsInputSized(settings)) {
        picture.result = new_image(input.width(), input.height(), input.depth(), input.margin());
        effect.render_into(input, options, picture.result);
    } else {
        picture.result = effect.render(input, options);
    }
    return picture;
}

// Takes the largest reach over the frames, so one margin serves them all: reaches of 3, 7 and 5
// give 7. No frames give 0.
inline int MarginFor(lumetra::Instance& effect, const FrameSettings& settings,
                     const FrameFacts& first, const std::vector<int32_t>& frames) {
    if (settings.edge != lumetra::Edge::Repeat || !IsInputSized(settings)) return 0;
    int margin = 0;
    try {
        for (int32_t frame : frames) {
            margin = std::max(margin,
                              effect.reach(first.data, first.depth, OptionsFor(settings, frame)));
        }
    } catch (const lumetra::Error&) {
        // One failed query drops the maximum found so far as well.
        return 0;
    }
    return margin;
}

// Both images must have the same depth and contain rect; neither is checked. Each pointer is
// offset from its own image's origin: with a.x at -5 and rect.left at 3, reading starts 8 pixels,
// or 32 channels, into the row. The first channel is compared bit for bit, so float 0 and -0
// differ.
inline std::vector<uint8_t> SameAlpha(const lumetra::Image& a, const lumetra::Image& b,
                                      const IntRect& rect) {
    const int width = int(Width(rect));
    std::vector<uint8_t> same(size_t(width) * size_t(Height(rect)));
    lumetra::WithPixelType(a.depth(), [&]<typename Pixel>() {
        using H = typename PixelTraits<Pixel>::Channel;
        for (int y = rect.top; y < rect.bottom; ++y) {
            const H* pa = a.pixels<H>(y - a.y) + size_t(rect.left - a.x) * 4;
            const H* pb = b.pixels<H>(y - b.y) + size_t(rect.left - b.x) * 4;
            uint8_t* row = same.data() + size_t(y - rect.top) * width;
            for (int x = 0; x < width; ++x)
                row[x] = std::memcmp(pa + 4 * x, pb + 4 * x, sizeof(H)) == 0;
        }
    });
    return same;
}

template <typename Copy>
void ForEachUnchangedRun(const lumetra::Image& result, const lumetra::Image& input,
                         const IntRect& rect, Copy&& copy) {
    // Runs come row by row, left to right, and never span rows; KeepRuns depends on that order to
    // fill the gaps between them.
    const std::vector<uint8_t> same = SameAlpha(result, input, rect);
    const int width = int(Width(rect));
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* row = same.data() + size_t(y - rect.top) * width;
        // The mask holds 0 and 1 alone: memchr finds each run's start and end.
        const auto next = [&](int from, int value) {
            const void* at = std::memchr(row + from, value, size_t(width - from));
            return at ? int(static_cast<const uint8_t*>(at) - row) : width;
        };
        // For a row mask of 0 1 1 0 1 with rect.left at 10, copy gets x 11 with count 2, then x 14
        // with count 1.
        for (int x = next(0, 1); x < width; x = next(x, 1)) {
            const int end = next(x, 0);
            copy(rect.left + x, y, end - x);
            x = end;
            if (x == width) break;
        }
    }
}
