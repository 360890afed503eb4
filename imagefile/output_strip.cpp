// One strip of an output file's samples.
#include "imagefile/output_strip.h"

#include <algorithm>
#include <cstring>

#include "frame/unchanged.h"

namespace {

// Builds the output's samples in layers, each written over the one before: zeros where the host
// does not fill every channel, the file's extra channels, the host image's channels, and last the
// file's own samples at unchanged pixels. Samples from the file are copied as bytes without
// conversion, so its rows must hold the output's sample type. A run whose channels all match in
// place and number is copied in one block, otherwise sample by sample.
void CopyFromFile(const std::vector<ChannelCopy>& copies, const uint8_t* from, int in_channels,
                  uint8_t* to, int out_channels, int pixels, size_t bytes) {
    if (copies.size() == size_t(in_channels) && in_channels == out_channels &&
        std::all_of(copies.begin(), copies.end(), [](ChannelCopy c) { return c.out == c.file; })) {
        std::memcpy(to, from, size_t(pixels) * in_channels * bytes);
        return;
    }
    for (int x = 0; x < pixels; ++x) {
        for (const ChannelCopy& c : copies) {
            std::memcpy(to + (size_t(x) * out_channels + c.out) * bytes,
                        from + (size_t(x) * in_channels + c.file) * bytes, bytes);
        }
    }
}

}  // namespace

FromFile CopiesOf(const OutLayout& out) {
    FromFile copies;
    const ChannelMap& m = out.map;
    for (int c = 0; c < int(out.channels.size()); ++c) {
        const int file = out.channels[c].source;
        // For R, G, B, A, Z with the first four mapped, only Z goes to `others` and all five to
        // `every`. An alpha the effect made has no file channel and joins neither.
        const bool role = c == m.red || c == m.green || c == m.blue || c == m.alpha;
        if (file >= 0 && !role) copies.others.push_back({c, file});
        if (file >= 0) copies.every.push_back({c, file});
    }
    return copies;
}

void FillStrip(const OutputStrip& s, int top, int rows, uint8_t* samples) {
    const lumetra::Image& image = s.image;
    const size_t bytes = SampleBytes(s.type);
    const int n = int(s.out.channels.size());
    const int in_channels = s.frame.source->header.nchannels;
    const size_t row_bytes = size_t(image.width()) * n * bytes;
    const IntRect strip{image.x, top, image.x + image.width(), top + rows};
    const IntRect part = Intersect(s.overlap, strip);
    const bool overlaps = !IsEmpty(part);
    auto at = [&](int x, int y) {
        return samples + size_t(y - top) * row_bytes + size_t(x - image.x) * n * bytes;
    };
    auto from = [&](int x, int y) {
        return FileRow(*s.rows, y) + size_t(x - s.frame.source->header.x) * in_channels * bytes;
    };
    // The extra channels are copied only inside the overlap, so the rest of them needs a value
    // first.
    if (!s.host_fills) std::memset(samples, 0, size_t(rows) * row_bytes);
    if (overlaps && !s.copies.others.empty()) {
        for (int y = part.top; y < part.bottom; ++y) {
            CopyFromFile(s.copies.others, from(part.left, y), in_channels, at(part.left, y), n,
                         part.right - part.left, bytes);
        }
    }
    HostToFile(image, strip, s.type, n, s.out.map,
               s.alpha == AlphaConvention::Premultiplied ? Premultiply::Yes : Premultiply::No,
               samples);
    // Has to follow HostToFile, which would otherwise overwrite the restored pixels. When the
    // alpha conventions differ, the file's color samples do not mean the same in the output, so no
    // pixel is taken as read.
    if (!s.frame.keep_unchanged || !overlaps || s.alpha != s.frame.source->alpha) return;
    ForEachUnchangedRun(image, *s.frame.input, part, [&](int x, int y, int count) {
        CopyFromFile(s.copies.every, from(x, y), in_channels, at(x, y), n, count, bytes);
    });
}
