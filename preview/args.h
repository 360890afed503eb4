// mattrim preview's arguments.
#pragma once

#include <optional>
#include <string>

#include "sequence/frame_patterns.h"

struct PreviewArgs {
    std::string input;
    std::optional<FrameRange> frames;
    int port = 0;  // 0: any free port
    std::string plugin;
    bool plugin_given = false;  // then the render command shown names it too
    std::string program;        // how the command was called, for the render command shown
};
