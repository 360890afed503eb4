// Image files to host images and back, through OpenImageIO. Straight or
// premultiplied is decided here, once, from the file; the host only sees straight alpha.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/input_checks.h"
#include "lumetra/lumetra.h"

struct SourceImage {
    lumetra::Image pixels;
    OIIO::ImageSpec header;  // the file's header and metadata, carried to the output
    bool had_alpha = true;   // false: taken as fully opaque
};

// Reads at `depth`, or without one at the file's: 8-bit files at 8 bits, 16-bit at
// 16, the rest at 32. Throws Failure naming the file when it is not of a format the
// command reads, cannot be opened or read, holds deep or volume data, or is over a
// limit.
SourceImage ReadImage(const std::string& path, std::optional<lumetra::Depth> depth,
                      const InputLimits& limits);

// What OUT's format can hold, from its name.
struct OutputFormat {
    std::string name;
    bool alpha = true;                 // false: written as RGB
    bool straight = true;              // false: color premultiplied on writing (OpenEXR)
    bool sixteen_bit_ceiling = false;  // half and float sources are stored in 16 bits
    bool origin = false;               // stores the data window's position
    bool negative_origin = false;
};

// Throws UsageError naming `path` when no format goes with its extension, or the
// format's output is not a file.
OutputFormat OutputFormatOf(const std::string& path);

// The output's header: the source's metadata and data format, the image's size and
// place, and a display window scaled to the proxy size when downsampled.
OIIO::ImageSpec OutputHeader(const OIIO::ImageSpec& source, const lumetra::Image& image,
                             lumetra::Fraction downsample_x, lumetra::Fraction downsample_y);

// Writes through a temporary file beside `path`, renamed into place when complete.
// Throws Failure naming the file; nothing is left behind on failure.
void WriteImage(const std::string& path, const lumetra::Image& image,
                const OIIO::ImageSpec& header);
