// One strip of an output file's samples: the host image's, the channels the
// effect does not work on as read, and, where the render left a pixel's alpha as
// it was, the pixel as read.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/pixel_convert.h"
#include "imagefile/file_rows.h"
#include "imagefile/format_table.h"
#include "imagefile/output_layout.h"
#include "imagefile/rendered_frame.h"

// An output channel taken from a channel of the file as read.
struct ChannelCopy {
    int out;
    int file;
};

// What the output takes from the file as read: `others` (the channels the effect
// does not work on) at every pixel of the data window, `every` (all channels the
// file has) at the pixels the render left unchanged.
struct FromFile {
    std::vector<ChannelCopy> others, every;
};

FromFile CopiesOf(const OutLayout& out);

// One rendered strip of the output: rows `top` to `top + rows` of `image`.
struct OutputStrip {
    const RenderedFrame& frame;
    const lumetra::Image& image;
    const OutLayout& out;
    SampleType type;
    AlphaConvention alpha;
    IntRect overlap;  // of the image and the file's data window; empty for none
    const FromFile& copies;
    FileRows* rows;          // the file as read, where the strip takes anything from it
    bool host_fills = true;  // every output channel comes from the host image
};

// Rows `top` to `top + rows` (layer coordinates) of the strip's image into
// `samples`, the output's channels interleaved.
void FillStrip(const OutputStrip& s, int top, int rows, uint8_t* samples);
