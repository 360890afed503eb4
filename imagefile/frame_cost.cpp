// What a frame's header says before any pixel is read.
#include "imagefile/frame_cost.h"

#include <algorithm>

#include "common/listed.h"
#include "imagefile/file_input.h"
#include "imagefile/sample_types.h"

namespace {

// Readers that pass a few blocks of rows at a time; the others (PNG's among them)
// decode the whole image into samples of their own first.
constexpr const char* kStreamingReaders[] = {"openexr", "tiff", "jpeg"};
// What OpenEXR's reader or writer holds on the side of a strip: its line buffers,
// two for each of its threads.
constexpr int64_t kCodecBytes = int64_t(32) << 20;

}  // namespace

FrameHeader HeaderOf(const std::string& path, std::optional<lumetra::Depth> depth,
                     const InputLimits& limits) {
    const auto in = OpenInput(path, depth, limits);
    const OIIO::ImageSpec& h = in->spec();
    return {{h.x, h.y, h.x + h.width, h.y + h.height},
            {h.full_x, h.full_y, h.full_x + h.full_width, h.full_y + h.full_height},
            depth.value_or(DepthOf(h.format))};
}

FrameBytes CostOfFrame(const std::string& path, std::optional<lumetra::Depth> depth,
                       const InputLimits& limits, int render_copies, int margin) {
    const auto in = OpenInput(path, depth, limits);
    const OIIO::ImageSpec& h = in->spec();
    const lumetra::Depth host = depth.value_or(DepthOf(h.format));
    const auto bytes = [&](int width, int height, int around) {
        return int64_t(lumetra::Image::bytes_for(width, height, host, around));
    };
    const int64_t input = bytes(h.width, h.height, margin);
    // The data window may grow as far as the picture: a grown input and a result of
    // that size.
    const int64_t width =
        std::max(h.x + h.width, h.full_x + h.full_width) - std::min(h.x, h.full_x);
    const int64_t height =
        std::max(h.y + h.height, h.full_y + h.full_height) - std::min(h.y, h.full_y);
    const int64_t grown = bytes(int(width), int(height), 0);
    const bool inside = width == h.width && height == h.height;
    const int64_t images = inside ? 2 * input : input + 2 * grown;
    // The render works in the margins instead of its copies for the reach.
    const int copies = inside && margin > 0 ? render_copies - 2 : render_copies;
    // The strip read, the strip written and a strip of the file read again, in float
    // at most; OpenEXR's line buffers; the whole image in the file's samples where
    // the reader decodes it all first.
    const int64_t samples = int64_t(h.width) * h.height * h.nchannels;
    const int64_t strip = std::min<int64_t>(kStripBytes, samples * 4);
    const int64_t codec = in->format_name() == std::string("openexr") ? kCodecBytes : 0;
    const int64_t whole =
        Listed(in->format_name(), kStreamingReaders) ? 0 : samples * int64_t(h.format.size());
    // While it renders: the host's copies of the whole image and the blur's plane,
    // one float a pixel.
    const int64_t rendering = copies * grown + width * height * 4;
    return {rendering, images + 3 * strip + codec + whole};
}
