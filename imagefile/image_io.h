// Image files to host images and back, through OpenImageIO, a strip of rows at a
// time. Straight or premultiplied is decided from the file and the format table
// (imagefile/format_table.h); the host only sees straight alpha. Every channel and every
// further image of the file reaches the output as it was where the effect does not
// change it: from the host image where that gives the file's values back exactly,
// else read again from the file as the output is written.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imagefile/channel_roles.h"
#include "imagefile/format_table.h"
#include "imagefile/input_checks.h"
#include "imagefile/pixel_convert.h"
#include "imagefile/samples.h"
#include "lumetra/lumetra.h"
#include "output/file_identity.h"
#include "sequence/frame_pipeline.h"
#include "sequence/image_pool.h"

struct SourceImage {
    lumetra::Image pixels;   // the data window, in host layout
    OIIO::ImageSpec header;  // the file's header and metadata, carried to the output
    std::string format;      // OpenImageIO's name of the file's format
    ChannelRoles roles;      // the channels the effect works on
    AlphaConvention alpha = AlphaConvention::Straight;  // how the file holds color
    SampleType carry = SampleType::Float;               // the type the file's samples are read in
    // The file is read again, a strip at a time, for what the host image does not
    // hold: its other channels and images, and the values of unchanged pixels unless
    // `exact`. It must still be as it was read.
    std::string path;
    FileStamp stamp;
    // The host image gives the file's color and alpha back exactly, through
    // HostToFile in `carry` (Premultiply::AsRead where premultiplied).
    bool exact = false;
    std::vector<OIIO::ImageSpec> parts;  // the file's further images (OpenEXR parts, TIFF pages)
    bool had_alpha() const { return roles.map.alpha >= 0; }
};

// Reads at `depth`, or without one at the file's: 8-bit files at 8 bits, 16-bit at
// 16, the rest at 32. Throws Failure naming the file when it is not of a format the
// command reads, cannot be opened or read, holds deep or volume data, channels that
// cannot be mapped, or is over a limit. The host image comes from `pool` when one is
// given and holds more than the one the next render will take; it has a margin of
// `margin` pixels (lumetra::Image).
SourceImage ReadImage(const std::string& path, std::optional<lumetra::Depth> depth,
                      const InputLimits& limits, ImagePool* pool = nullptr, int margin = 0);

// A frame's data window, display window and host depth (at `depth` as ReadImage
// takes it), from its header. Throws Failure naming the file when it cannot be opened.
struct FrameHeader {
    IntRect data;
    IntRect display;
    lumetra::Depth depth;
};
FrameHeader HeaderOf(const std::string& path, std::optional<lumetra::Depth> depth);

// Bytes a frame holds at most from its header: from ReadImage (at `depth` as
// ReadImage takes it) until WriteImage of its render returns, the host images, the
// strips on their way to and from the files and what their codecs hold; while it
// renders, `render_copies` whole host images the render makes beside them, and the
// blur's plane. The input and the result have a margin of `margin` pixels; where the
// data window does not grow, that spares the render its two copies for the effect's
// reach (`render_copies` counts them). Throws Failure naming the file when it cannot
// be opened.
FrameBytes CostOfFrame(const std::string& path, std::optional<lumetra::Depth> depth,
                       int render_copies, int margin = 0);

// The display window: the picture, of which the data window holds pixels.
IntRect DisplayOf(const SourceImage& source);

// What OUT's format can hold, from its name.
struct OutputFormat {
    std::string name;
    bool alpha = true;            // false: written without alpha
    bool any_channels = false;    // channels beyond R, G, B, A, under their names
    bool several_images = false;  // further images (parts, pages)
    bool origin = false;          // stores the data window's position
    bool negative_origin = false;
};

// Throws UsageError naming `path` when no format goes with its extension, its files
// are not written, or the format's output is not a file.
OutputFormat OutputFormatOf(const std::string& path);

// One rendered frame on its way to a file.
struct RenderedFrame {
    const SourceImage* source = nullptr;
    const lumetra::Image* input = nullptr;  // what the effect was given, placed
    lumetra::Image result;                  // placed as the file will hold it
    // Final view at full size: a pixel whose alpha the render left as it was is
    // written back as it was read, every channel.
    bool keep_unchanged = false;
    RationalScale downsample_x{1, 1}, downsample_y{1, 1};
    bool region = false;      // a --region render: written alone where the format places nothing
    std::string compression;  // --compression; empty: the input's where OUT's format has it
};

// Writes through a temporary file beside `path`, renamed into place when complete.
// Throws Failure naming the file; nothing is left behind on failure. What the format
// cannot hold (channels, parts, a profile its writer refuses) is said on one line
// each on standard error, and the rest written.
// The output is renamed into place after `complete` returns, which may throw to
// leave `path` as it was.
void WriteImage(
    const std::string& path, const RenderedFrame& frame,
    const std::function<void()>& complete = [] {});
