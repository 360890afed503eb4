// The bytes a frame holds, one count for every command.
#include "frame/frame_cost.h"

#include <algorithm>
#include <limits>

#include "common/errors.h"
#include "common/saturating.h"
#include "host/rect.h"

namespace {

constexpr auto Sum = SaturatingSum;
constexpr auto Times = SaturatingProduct;

// An image far past any limit is not sized by its allocator, whose count would
// overflow: it is the most there is.
int64_t ImageBytes(int64_t width, int64_t height, lumetra::Depth depth, int margin) {
    constexpr int64_t kMostPixels = int64_t(1) << 48;
    if (width > std::numeric_limits<int32_t>::max() ||
        height > std::numeric_limits<int32_t>::max() || Times(width, height) > kMostPixels) {
        return kMostBytes;
    }
    return int64_t(lumetra::Image::bytes_for(int(width), int(height), depth, margin));
}

std::string Bytes(int64_t bytes) {
    constexpr int64_t kMiB = int64_t(1) << 20;
    return bytes >= kMiB ? std::to_string(bytes / kMiB + (bytes % kMiB != 0)) + " MiB"
                         : std::to_string(bytes) + " bytes";
}

// What one image of a frame holds: its host images until written, its strips and
// codec while it is read or written, its render's copies while it renders.
struct ImageShare {
    int64_t images = 0, files = 0, rendering = 0;
};

ImageShare ImageCost(const FrameFacts& f, const FrameUse& use) {
    const int64_t input = ImageBytes(Width(f.data), Height(f.data), f.depth, use.margin);
    // The data window may grow as far as the picture: a grown input and a result of
    // that size.
    const IntRect picture = Union(f.data, f.display);
    const int64_t width = Width(picture), height = Height(picture);
    const int64_t grown = ImageBytes(width, height, f.depth, 0);
    const bool inside = Contains(f.data, f.display);
    const int64_t images = inside ? Times(2, input) : Sum(input, Times(2, grown));
    // The render works in the margins instead of its copies for the reach.
    const int copies = inside && use.margin > 0 ? use.render_copies - 2 : use.render_copies;
    // The strip read, the strip written and a strip of the file read again; the
    // codec's buffers; the whole image where the reader decodes it all first.
    const int64_t files = Sum(Sum(Times(3, f.strip_bytes), f.codec_bytes), f.decoded_bytes);
    // While it renders: the host's copies of the whole image and the blur's plane,
    // one float a pixel.
    const int64_t rendering = Sum(Times(copies, grown), Times(Times(width, height), 4));
    return {images, files, rendering};
}

}  // namespace

FrameUse UseOf(const FrameSettings& settings, int margin) {
    const bool region_render = settings.edge == lumetra::Edge::Repeat || settings.region;
    return {(region_render ? 2 : 0) + (settings.fill_colour ? 1 : 0), margin};
}

FrameBytes CostOf(const FrameFacts& f, const FrameUse& use) {
    return CostOf(std::vector<FrameFacts>{f}, use);
}

// The images are held together; one at a time is read, rendered and written.
FrameBytes CostOf(const std::vector<FrameFacts>& images, const FrameUse& use) {
    int64_t held = 0, files = 0, rendering = 0;
    for (const FrameFacts& f : images) {
        const ImageShare bytes = ImageCost(f, use);
        held = Sum(held, bytes.images);
        files = std::max(files, bytes.files);
        rendering = std::max(rendering, bytes.rendering);
    }
    return {rendering, Sum(held, files)};
}

void CheckCost(const std::string& path, const FrameFacts& f, const FrameBytes& bytes,
               int64_t max_memory, bool at_least) {
    const int64_t most = Sum(bytes.until_written, bytes.while_rendering);
    if (most <= max_memory) return;
    throw Failure(path + ": " + std::to_string(Width(f.data)) + "x" +
                  std::to_string(Height(f.data)) + " with " + std::to_string(f.channels) +
                  " channels takes " + (at_least ? "at least " : "") + Bytes(most) +
                  ", more than the limit of " + Bytes(max_memory) + " (--max-memory)");
}

void CheckCost(const std::string& path, int images, const FrameBytes& bytes, int64_t max_memory) {
    const int64_t most = Sum(bytes.until_written, bytes.while_rendering);
    if (most <= max_memory) return;
    throw Failure(path + ": its " + std::to_string(images) + " images together take " +
                  Bytes(most) + ", more than the limit of " + Bytes(max_memory) +
                  " (--max-memory)");
}
