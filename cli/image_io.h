// Image files to host images and back, through OpenImageIO. Straight or
// premultiplied is decided here, once, from the file; the host only sees straight alpha.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/image_pool.h"
#include "lumetra/lumetra.h"

// Frames larger than this are refused from their header, before any pixel is read.
constexpr int64_t kDefaultMaxPixels = int64_t(1) << 27;  // 134 megapixels, 16384 x 8192

struct SourceImage {
    lumetra::Image pixels;
    OIIO::ImageSpec header;  // the file's header and metadata, carried to the output
    bool had_alpha = true;   // false: taken as fully opaque
};

// Reads at `depth`, or without one at the file's: 8-bit files at 8 bits, 16-bit at
// 16, the rest at 32. Throws Failure naming the file when it cannot be opened or
// read, holds deep or volume data, or is larger than max_pixels.
// The host image comes from `pool` when one is given.
SourceImage ReadImage(const std::string& path, std::optional<lumetra::Depth> depth,
                      int64_t max_pixels, ImagePool* pool = nullptr);

// What OUT's format can hold, from its name.
struct OutputFormat {
    std::string name;
    bool alpha = true;                 // false: written as RGB
    bool straight = true;              // false: color premultiplied on writing (OpenEXR)
    bool sixteen_bit_ceiling = false;  // half and float sources are stored in 16 bits
    bool origin = false;               // stores the data window's position
    bool negative_origin = false;
};

// Throws UsageError naming `path` when no format goes with its extension.
OutputFormat OutputFormatOf(const std::string& path);

// The output's header: the source's metadata and data format, the image's size and
// place, and a display window scaled to the proxy size when downsampled.
OIIO::ImageSpec OutputHeader(const OIIO::ImageSpec& source, const lumetra::Image& image,
                             lumetra::Fraction downsample_x, lumetra::Fraction downsample_y);

// Writes through a temporary file beside `path`, renamed into place when complete,
// after `complete` returns (which may throw to leave `path` as it was). Throws
// Failure naming the file; nothing is left behind on failure.
void WriteImage(
    const std::string& path, const lumetra::Image& image, const OIIO::ImageSpec& header,
    const std::function<void()>& complete = [] {});

// Bytes a frame holds at most in ReadImage (at `depth` as ReadImage takes it) and
// in WriteImage of its render into a file of `output_format`, from its header: the
// host image, a strip of samples, and what the format's reader or writer keeps.
struct FrameCost {
    int64_t reading = 0;
    int64_t writing = 0;
};

// Throws Failure naming the file when it cannot be opened.
FrameCost CostOfFrame(const std::string& path, std::optional<lumetra::Depth> depth,
                      const std::string& output_format);
