// One rendered frame on its way to a file.
#pragma once

#include <string>
#include <vector>

#include "host/types.h"
#include "imagefile/read_image.h"
#include "lumetra/lumetra.h"

struct RenderedFrame {
    const SourceImage* source = nullptr;
    const lumetra::Image* input = nullptr;  // what the effect was given, placed
    lumetra::Image result;                  // placed as the file will hold it
    // Final view at full size: a pixel whose alpha the render left as it was is
    // written back as it was read, every channel.
    bool keep_unchanged = false;
    bool matte_view = false;
    RationalScale downsample_x{1, 1}, downsample_y{1, 1};
    bool region = false;      // a --region render: written alone where the format places nothing
    std::string compression;  // --compression; empty: the input's where OUT's format has it
    // The renders of the source's images rendered alike (SourceImage::alike), in order.
    std::vector<RenderedFrame> alike;
};
