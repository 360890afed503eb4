// NumPy arrays' pixels to host images and back, through the file layer's
// conversions: an array's samples are converted as a file's of the same type
// would be, so the pixels come out as `mattrim render` writes them.
#pragma once

#include <OpenImageIO/typedesc.h>

#include <cstdint>

#include "frame/pixel_convert.h"
#include "lumetra/lumetra.h"

// An array of rows of pixels of interleaved channels, any strides (in bytes, negative
// too), in one of the types NumPy images come in: UINT8, UINT16, HALF or FLOAT.
struct ArrayPixels {
    const uint8_t* data = nullptr;  // pixel 0, 0, channel 0
    int height = 0, width = 0, channels = 0;
    int64_t row_stride = 0, pixel_stride = 0, channel_stride = 0;
    OIIO::TypeDesc type;
    const uint8_t* at(int x, int y) const { return data + y * row_stride + x * pixel_stride; }
};

// The array a render writes: C-contiguous, of the input's type.
struct OutputPixels {
    uint8_t* data = nullptr;
    int height = 0, width = 0, channels = 0;
    OIIO::TypeDesc type;
};

// How an array's channels meet the host's: a matte alone (1), gray and alpha (2),
// opaque RGB (3) or RGBA (4). The result of an RGB array has alpha, which the effect
// made, as the command writes it for an RGB file.
struct ArrayChannels {
    int channels;
    ChannelMap in;  // which array channel feeds each host channel
    int out_channels;
    ChannelMap out_final;  // where the host's channels go in the result, final view
    ChannelMap out_matte;  // and in the matte view: a matte alone is its gray
};

// The row of the table for `channels`, or null where there is none.
const ArrayChannels* ChannelsFor(int channels);

// The array into `image` (its size, at DepthFor), straight or divided by alpha.
void ArrayToHost(const ArrayPixels& array, const ArrayChannels& channels, bool premultiplied,
                 lumetra::Image& image, int threads);

// What the unchanged rule compares and keeps: the host input the effect was given,
// and the array it was made from.
struct Unchanged {
    const lumetra::Image* input;
    const ArrayPixels* array;
};

// `result` into `out` (its size), channels placed by `map`, multiplied by alpha
// where premultiplied; where `unchanged` is given, every pixel whose alpha the render
// left as it was keeps the array's own samples. `out` is written past the caches.
void HostToArray(const lumetra::Image& result, const OutputPixels& out, const ChannelMap& map,
                 bool premultiplied, const Unchanged* unchanged, int threads);
