// Image files to host images, through OpenImageIO, a strip of rows at a time.
// Straight or premultiplied is decided from the file and the format table
// (imagefile/format_table.h); the host only sees straight alpha.
#pragma once

#include <OpenImageIO/imageio.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/frame_cost.h"
#include "frame/new_image.h"
#include "frame/pixel_convert.h"
#include "imagefile/channel_roles.h"
#include "imagefile/format_table.h"
#include "imagefile/input_checks.h"
#include "lumetra/lumetra.h"
#include "output/file_identity.h"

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
    int subimage = 0;  // which of the file's images this is (PicturesOf)
    // The file's further images: pictures of their own, each read as this one and
    // rendered alike (GIF frames, ICO sizes, the views of a stereo OpenEXR file), and
    // images passed through as they are (other OpenEXR parts, TIFF pages). The file
    // holds them all in the order of their subimages.
    std::vector<SourceImage> alike;
    std::vector<OIIO::ImageSpec> parts;
    bool had_alpha() const { return roles.map.alpha >= 0; }
};

// Reads the images PicturesOf picks (imagefile/channel_roles.h) at `depth`, or without
// one at the file's: 8-bit files at 8 bits, 16-bit at 16, the rest at 32. Throws Failure naming the
// file when it is not of a format the command reads, cannot be opened or read, holds deep or volume
// data, channels that cannot be mapped, or is over a limit, its memory counted as `use` renders it
// (frame/frame_cost.h). The host image, with the use's margin, comes from
// `new_image` where one is given.
SourceImage ReadImage(const std::string& path, std::optional<lumetra::Depth> depth,
                      const InputLimits& limits, const FrameUse& use = {},
                      const NewImage& new_image = {});

// The display window: the picture, of which the data window holds pixels.
IntRect DisplayOf(const SourceImage& source);
