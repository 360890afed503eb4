// Which of a file's channels the effect works on: R, G, B and A found by name,
// with a layer prefix too (beauty.R), checked against the channel count.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>

#include "frame/pixel_convert.h"

struct ChannelRoles {
    ChannelMap map;      // alpha -1: the file has none
    std::string prefix;  // "beauty." for beauty.R, or empty
};

// R, G and B by name, unprefixed first, then the first layer that has all three;
// a gray image (Y, or one or two channels) feeds all three from one. Alpha by
// name beside them, or the channel the file names as alpha. Throws Failure naming
// `path` for channels that hold no color to work on, or an alpha the file places
// beyond its channels.
ChannelRoles RolesOf(const OIIO::ImageSpec& layout, const std::string& path);
