// Channels whose values float would round, in their own type.
#include "imagefile/own_types.h"

#include <cstring>

#include "host/rect.h"
#include "imagefile/sample_types.h"

namespace {

// Picks the output channels whose file values float can't carry, and puts a strip into each
// channel's own type. OwnTypesOf plans byte offsets for both pixel layouts; ToOwnTypes converts
// every channel from the uniform strip, then CopyOwnTypes overwrites the picked ones with the
// file's bytes. That order matters: the conversion writes those channels too.
std::vector<size_t> OffsetsOf(const OIIO::ImageSpec& layout) {
    std::vector<size_t> offsets;
    size_t at = 0;
    for (int c = 0; c < layout.nchannels; ++c) {
        // The offset is the sum of the sizes before it: four half channels and a uint32 give 0, 2,
        // 4, 6, 8.
        offsets.push_back(at);
        at += layout.channelformat(c).size();
    }
    return offsets;
}

}  // namespace

OwnTypes OwnTypesOf(const OIIO::ImageSpec& layout, const OutLayout& out,
                    const OIIO::ImageSpec& file) {
    OwnTypes own;
    const std::vector<size_t> file_offsets = OffsetsOf(file);
    for (int c = 0; c < int(out.channels.size()); ++c) {
        const int from = out.channels[c].source;
        // Float would turn a uint32 of 16777217 into 16777216. The types must also match, as the
        // bytes are later copied unconverted.
        if (from >= 0 && !FloatHolds(file.channelformat(from)) &&
            layout.channelformat(c) == file.channelformat(from)) {
            own.copied.push_back({c, from});
            own.file_offsets.push_back(file_offsets[from]);
        }
    }
    // With nothing to copy, the types and offsets stay empty and pixel_bytes 0.
    if (!own.needed()) return own;
    for (int c = 0; c < layout.nchannels; ++c) own.types.push_back(layout.channelformat(c));
    own.offsets = OffsetsOf(layout);
    own.pixel_bytes = layout.pixel_bytes(true);
    return own;
}

void ToOwnTypes(const OwnTypes& own, const uint8_t* strip, OIIO::TypeDesc type, int width, int rows,
                uint8_t* to) {
    const int channels = int(own.types.size());
    const OIIO::stride_t pixel = OIIO::stride_t(channels * type.size());
    for (int c = 0; c < channels; ++c) {
        // One channel per call, since each has its own target type; the strides step over the
        // other channels.
        OIIO::convert_image(1, width, rows, 1, strip + c * type.size(), type, pixel, pixel * width,
                            OIIO::AutoStride, to + own.offsets[c], own.types[c],
                            OIIO::stride_t(own.pixel_bytes),
                            OIIO::stride_t(own.pixel_bytes) * width, OIIO::AutoStride);
    }
}

void CopyOwnTypes(const OwnTypes& own, FileRows& file, const IntRect& overlap, const IntRect& strip,
                  uint8_t* to) {
    // Pixels outside the overlap keep what ToOwnTypes wrote.
    const IntRect part = Intersect(overlap, strip);
    const size_t row_bytes = size_t(Width(strip)) * own.pixel_bytes;
    for (int y = part.top; y < part.bottom; ++y) {
        // Columns count from the data window's left edge here, from the strip's below.
        const uint8_t* from =
            FileRow(file, y) + size_t(part.left - file.source->header.x) * file.pixel_bytes;
        uint8_t* row = to + size_t(y - strip.top) * row_bytes +
                       size_t(part.left - strip.left) * own.pixel_bytes;
        for (int x = 0; x < part.right - part.left; ++x) {
            for (size_t i = 0; i < own.copied.size(); ++i) {
                // file_offsets runs parallel to copied, so it takes i; offsets and types take the
                // output channel.
                const int c = own.copied[i].out;
                std::memcpy(row + x * own.pixel_bytes + own.offsets[c],
                            from + x * file.pixel_bytes + own.file_offsets[i], own.types[c].size());
            }
        }
    }
}
