// The frames a preview keeps between requests, within a memory budget.
#include "preview/kept_frames.h"

#include <algorithm>

#include "host/rect.h"

namespace {

// Zoom levels of one frame kept at once: fit, 1:1 and a few between.
constexpr size_t kLayersPerFrame = 4;

// Scales are compared by cross-multiplying, so 1/2 equals 2/4 (1 * 4 == 2 * 2) without rounding.
// The region is not compared: renders of different regions share a layer.
bool SameLayer(const lumetra::RenderOptions& a, const lumetra::RenderOptions& b) {
    const auto same = [](RationalScale x, RationalScale y) {
        return int64_t(x.num) * y.den == int64_t(y.num) * x.den;
    };
    return same(a.downsample_x, b.downsample_x) && same(a.downsample_y, b.downsample_y) &&
           a.fill_colour == b.fill_colour;
}

int64_t BytesOf(const KeptFrame& frame) {
    int64_t bytes = int64_t(frame.source.pixels.allocated_bytes());
    for (const KeptLayer& layer : frame.layers) bytes += int64_t(layer.image.allocated_bytes());
    return bytes;
}

// Within the budget: other frames go first, the least recently used of them, then
// the layers of `in_use` but its newest.
void Trim(KeptFrames& kept, const KeptFrame& in_use) {
    while (KeptBytes(kept) > kept.budget) {
        // The search runs from the back, where the least recently used frame is, and passes over
        // `in_use` by its address, so `in_use` must be the element of the list and not a copy.
        auto oldest = std::find_if(kept.frames.rbegin(), kept.frames.rend(),
                                   [&](const KeptFrame& f) { return &f != &in_use; });
        if (oldest != kept.frames.rend()) {
            // A reverse iterator's base() is the element after the one it names, hence the step
            // before converting.
            kept.frames.erase(std::next(oldest).base());
        } else if (in_use.layers.size() > 1) {
            const_cast<KeptFrame&>(in_use).layers.pop_back();
        } else {
            // What is in use stays even when it alone exceeds the budget: with a budget of 100, a
            // frame of 120 with one layer is kept.
            return;
        }
    }
}

}  // namespace

KeptFrame& FrameOf(KeptFrames& kept, int32_t frame, const std::string& path,
                   const std::function<SourceImage()>& read) {
    auto found = std::find_if(kept.frames.begin(), kept.frames.end(),
                              [&](const KeptFrame& f) { return f.frame == frame; });
    // The stale frame goes before the new read, so if `read` throws, the old pixels are no longer
    // served.
    if (found != kept.frames.end() && StampOf(path) != found->source.stamp) {
        kept.frames.erase(found);
        found = kept.frames.end();
    }
    if (found == kept.frames.end()) {
        KeptFrame fresh;
        fresh.frame = frame;
        fresh.source = read();
        // Frames and layers draw ids from one counter, so no two of them share an id.
        fresh.id = ++kept.last_id;
        kept.frames.push_front(std::move(fresh));
    } else {
        // Splicing relinks the node without copying pixels, and references to the frame stay
        // valid. The returned reference lasts until a later call drops that frame.
        kept.frames.splice(kept.frames.begin(), kept.frames, found);
    }
    Trim(kept, kept.frames.front());
    return kept.frames.front();
}

const KeptLayer* LayerOf(KeptFrames& kept, KeptFrame& frame,
                         const lumetra::RenderOptions& options) {
    if (!options.fill_colour && IsIdentity(options.downsample_x, options.downsample_y)) {
        return nullptr;
    }
    auto found = std::find_if(frame.layers.begin(), frame.layers.end(),
                              [&](const KeptLayer& l) { return SameLayer(l.made_for, options); });
    if (found == frame.layers.end()) {
        KeptLayer layer;
        layer.made_for = options;
        layer.made_for.region.reset();
        layer.image = lumetra::MakeLayer(frame.source.pixels, options);
        layer.id = ++kept.last_id;
        frame.layers.push_front(std::move(layer));
        // A fifth layer pushes out the one used longest ago, whatever the budget.
        if (frame.layers.size() > kLayersPerFrame) frame.layers.pop_back();
    } else {
        frame.layers.splice(frame.layers.begin(), frame.layers, found);
    }
    // The layer just used is at the front, and Trim never drops a frame's last layer, so the
    // pointer returned below is still good.
    Trim(kept, frame);
    return &frame.layers.front();
}

int64_t KeptBytes(const KeptFrames& kept) {
    int64_t bytes = 0;
    for (const KeptFrame& frame : kept.frames) bytes += BytesOf(frame);
    return bytes;
}
