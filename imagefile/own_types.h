// Channels whose values float would round (32-bit integers: object IDs) reach the
// output in their own type. The output's strip is made in one type, as every other
// channel is; it then goes to the writer laid out in each channel's own type, those
// channels copied into it from the file as read.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/types.h"
#include "imagefile/file_rows.h"
#include "imagefile/output_layout.h"
#include "imagefile/output_strip.h"

struct OwnTypes {
    std::vector<OIIO::TypeDesc> types;  // of the output's channels
    std::vector<size_t> offsets;        // of each in an output pixel
    size_t pixel_bytes = 0;
    std::vector<ChannelCopy> copied;   // the channels float would round
    std::vector<size_t> file_offsets;  // of each of those in a pixel of the file
    bool needed() const { return !copied.empty(); }
};

// Where the output, laid out as `layout`, keeps channels of `file` that float would
// round; else none needed.
OwnTypes OwnTypesOf(const OIIO::ImageSpec& layout, const OutLayout& out,
                    const OIIO::ImageSpec& file);

// `rows` rows of `width` pixels of the output's channels in `type` into `to`, each
// channel in its own type.
void ToOwnTypes(const OwnTypes& own, const uint8_t* strip, OIIO::TypeDesc type, int width, int rows,
                uint8_t* to);

// The copied channels into rows `strip.top` to `strip.bottom` (layer coordinates)
// of `to`, laid out by ToOwnTypes, where they meet `overlap`, the file's data window:
// from `file`, its rows in their own types (RowsInOwnTypes).
void CopyOwnTypes(const OwnTypes& own, FileRows& file, const IntRect& overlap, const IntRect& strip,
                  uint8_t* to);
