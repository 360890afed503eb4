// What a frame's header says before any pixel is read, and its checks.
#include "imagefile/frame_facts.h"

#include <algorithm>

#include "common/errors.h"
#include "common/listed.h"
#include "common/saturating.h"
#include "host/rect.h"
#include "imagefile/channel_roles.h"
#include "imagefile/file_input.h"
#include "imagefile/format_table.h"
#include "imagefile/sample_types.h"

namespace {

// Readers that pass a few blocks of rows at a time; the others (PNG's among them)
// decode the whole image into samples of their own first.
constexpr const char* kStreamingReaders[] = {"openexr", "tiff", "jpeg"};
// What OpenEXR's reader or writer holds on the side of a strip: its line buffers,
// two for each of its threads.
constexpr int64_t kCodecBytes = int64_t(32) << 20;

}  // namespace

FrameFacts FactsOf(const OIIO::ImageSpec& h, const std::string& format,
                   std::optional<lumetra::Depth> depth) {
    FrameFacts facts;
    facts.data = Offset({0, 0, h.width, h.height}, h.x, h.y);
    facts.display = Offset({0, 0, h.full_width, h.full_height}, h.full_x, h.full_y);
    facts.channels = h.nchannels;
    facts.depth = depth.value_or(DepthOf(h.format));
    const int channels = std::max(h.nchannels, 0);  // a header may claim anything
    const int64_t samples = SaturatingProduct(Area(facts.data), channels);
    // In float at most, as ReadImage and WriteImage carry them.
    constexpr int kFloatBytes = 4;
    const int64_t row =
        SaturatingProduct(SaturatingProduct(Width(facts.data), channels), kFloatBytes);
    facts.strip_bytes = SaturatingProduct(row, StripRows(h, kFloatBytes));
    // Channels float rounds go to the writer in their own types beside the strip
    // made in float, and are read again in them (imagefile/own_types.h).
    for (int c = 0; c < channels; ++c) {
        if (!FloatHolds(h.channelformat(c))) {
            facts.strip_bytes = SaturatingProduct(facts.strip_bytes, 2);
            break;
        }
    }
    facts.codec_bytes = format == "openexr" ? kCodecBytes : 0;
    facts.decoded_bytes =
        Listed(format, kStreamingReaders) ? 0 : SaturatingProduct(samples, h.format.size());
    return facts;
}

FrameFacts ReadFacts(const std::string& path, std::optional<lumetra::Depth> depth,
                     const InputLimits& limits) {
    const auto in = OpenInput(path, depth, limits);
    PicturesOf(*in, in->format_name(), path);
    return FactsOf(in->spec(), in->format_name(), depth);
}

FrameFacts CheckLayout(const OIIO::ImageSpec& layout, const std::string& format,
                       const std::string& path, std::optional<lumetra::Depth> depth,
                       const InputLimits& limits, const FrameUse& use) {
    if (layout.deep) throw Failure(path + ": deep images are not supported");
    if (layout.depth > 1) throw Failure(path + ": volume images are not supported");
    CheckHeader(path, layout, limits);
    const FrameFacts facts = FactsOf(layout, format, depth);
    CheckCost(path, facts, CostOf(facts, use), limits.max_memory);
    return facts;
}

FrameBytes RenderedCost(OIIO::ImageInput& in, const std::string& path,
                        std::optional<lumetra::Depth> depth, const FrameUse& use, int* images) {
    const std::string format = in.format_name();
    std::vector<FrameFacts> facts;
    const std::vector<int> pictures = PicturesOf(in, format, path);
    for (int sub : pictures) {
        in.seek_subimage(sub, 0);
        facts.push_back(FactsOf(in.spec(), format, depth));
    }
    in.seek_subimage(pictures.front(), 0);
    if (images) *images = int(facts.size());
    return CostOf(facts, use);
}

FrameBytes FileCost(const std::string& path, std::optional<lumetra::Depth> depth,
                    const InputLimits& limits, const FrameUse& use) {
    return RenderedCost(*OpenInput(path, depth, limits), path, depth, use);
}

void CheckRenderedCost(OIIO::ImageInput& in, const std::string& path,
                       std::optional<lumetra::Depth> depth, const InputLimits& limits,
                       const FrameUse& use) {
    int images = 1;
    const FrameBytes bytes = RenderedCost(in, path, depth, use, &images);
    if (images > 1) CheckCost(path, images, bytes, limits.max_memory);
}

FrameFacts CheckedFacts(const std::string& path, std::optional<lumetra::Depth> depth,
                        const InputLimits& limits, const FrameUse& use) {
    const auto in = OpenInput(path, depth, limits);
    CheckRenderedCost(*in, path, depth, limits, use);
    const std::string format = in->format_name();
    const std::vector<int> pictures = PicturesOf(*in, format, path);
    const FrameFacts facts = CheckLayout(in->spec(), format, path, depth, limits, use);
    for (int sub = 0; in->seek_subimage(sub, 0); ++sub) {
        if (sub == pictures.front()) continue;
        CheckLayout(in->spec(), format, path, depth, limits, use);
        if (std::find(pictures.begin(), pictures.end(), sub) != pictures.end()) {
            RolesOf(in->spec(), format, path);
        }
    }
    return facts;
}
