// Which of a file's channels the effect works on: colour and alpha found by name as
// compositing tools spell them (R, r, red, Red; A, a, alpha), with a layer prefix too
// (beauty.R, beauty.alpha), checked against the channel count; and which image of a
// file of several holds them.
#pragma once

#include <OpenImageIO/imageio.h>

#include <optional>
#include <string>

#include "frame/pixel_convert.h"

struct ChannelRoles {
    ChannelMap map;      // alpha -1: the file has none; red, green, blue -1: a matte alone
    std::string prefix;  // "beauty." for beauty.R, or empty
    std::string alpha;   // the name an added alpha gets: A spelled as the colour is
    bool matte_alone() const { return map.red < 0; }
};

// Colour by name, unprefixed first, then the first layer that has all three; then
// gray (Y; in a file that does not name its channels, one or two channels); then a
// matte alone (A, or a layer's alpha). Alpha by name beside the colour, or the channel
// the file names as alpha. None where the channels hold neither colour nor alpha.
// Throws Failure naming `path` for an alpha the file places beyond its channels.
std::optional<ChannelRoles> FindRoles(const OIIO::ImageSpec& layout, bool names_channels,
                                      const std::string& path);

// FindRoles of an image that must hold them: throws Failure naming `path` where it
// holds neither colour nor alpha.
ChannelRoles RolesOf(const OIIO::ImageSpec& layout, const std::string& format,
                     const std::string& path);

// The images of `in` (opened as OpenImageIO's `format`) that the effect works on, in
// the file's order, each rendered alike: every image of a GIF or ICO
// (RendersEveryImage); in a file that names its channels, for each view (parts
// tagged by a view, stereo; else all its parts as one) the first part whose channels
// hold colour and alpha, else colour, else a matte, wherever it sits; elsewhere the
// first image. `in` is left on the first. Throws Failure naming `path` for a file
// none of whose images hold any, and for a part of a multiView layout holding a view
// beside the first (`right.R`): two views in one image are not rendered alike.
std::vector<int> PicturesOf(OIIO::ImageInput& in, const std::string& format,
                            const std::string& path);
