// The layout of an output file: its channels, the window it holds, its header.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

#include "frame/pixel_convert.h"
#include "host/types.h"
#include "imagefile/format_table.h"
#include "imagefile/output_format.h"
#include "imagefile/rendered_frame.h"
#include "lumetra/lumetra.h"

// One channel of the output: its name and the source channel it comes from (-1: the
// alpha the effect made for a file that had none).
struct OutChannel {
    std::string name;
    int source;
};

struct OutLayout {
    std::vector<OutChannel> channels;
    ChannelMap map;  // where the host's channels go among them
};

// Whether OUT's format keeps the input's layout (FormatTraits::keeps_layout).
bool KeepsLayout(const SourceImage& source, const OutputFormat& format);

// Every channel of the file where the format holds any channels under their names
// and the frame is full size; otherwise R, G, B (or Y) and A, in that order. A file
// without alpha gets one where the format holds it, unless the format keeps its
// layout and the render left every pixel `opaque`. A matte alone in the matte view
// gets the host's gray, the new matte, in its alpha.
OutLayout ChannelsFor(const SourceImage& source, const OutputFormat& format, bool full_size,
                      bool opaque, bool matte_view, const std::string& path);

// The window the file gets: the frame's own where the format can place it; where it
// places only from 0,0 on, cropped there; where it places nothing, the display
// window, unless a region was asked for, which is written alone.
IntRect WrittenWindow(const OutputFormat& format, const IntRect& frame, const IntRect& display,
                      bool region, const std::string& path);

// The output file's header: the input's, with the output's size, place, channels
// and alpha convention, and the facts of the input's encoding left out.
OIIO::ImageSpec HeaderFor(const RenderedFrame& frame, const OutLayout& out,
                          const lumetra::Image& image, const OutputFormat& format,
                          AlphaConvention alpha);
