// mattrim preview's arguments.
#pragma once

#include <optional>
#include <string>

#include "frame/settings.h"
#include "imagefile/input_checks.h"
#include "sequence/frame_patterns.h"

struct PreviewArgs {
    std::string input;
    std::optional<FrameRange> frames;
    int port = 0;  // 0: any free port
    std::string plugin;
    bool plugin_given = false;  // then the render command shown names it too
    std::string program;        // how the command was called, for the render command shown
    InputLimits limits;         // the frames it opens, as the render command's
    FrameSettings settings;     // what a request leaves out: how the render command renders
};
