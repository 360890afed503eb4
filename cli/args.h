// The command line: subcommands, options and their values, checked and converted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame/settings.h"
#include "imagefile/input_checks.h"
#include "lumetra/lumetra.h"
#include "preview/args.h"
#include "sequence/frame_patterns.h"

struct RenderArgs {
    std::string input;
    std::string output;
    FrameSettings settings;
    std::optional<FrameRange> frames;
    int threads = 0;  // 0: all cores
    std::string plugin;
    bool quiet = false;
    InputLimits limits;
    std::string compression;  // empty: as the input, or the format's default
    bool plan = false;        // the frames and the checks' verdict as JSON, nothing rendered
};

struct InfoArgs {
    std::string plugin;
};

struct BenchArgs {
    int width = 3840;
    int height = 2160;
    lumetra::Depth depth = lumetra::Depth::Eight;
    FrameSettings settings;  // Choke Matte and View; the frame lies on transparency
    int threads = 0;
    int count = 20;
    bool two_phase = false;
    std::string plugin;
};

enum class CommandKind { Done, Render, Info, Bench, Preview };

struct ParsedArgs {
    CommandKind kind = CommandKind::Done;  // Done: help or version was printed
    RenderArgs render;
    InfoArgs info;
    BenchArgs bench;
    PreviewArgs preview;
};

// Throws UsageError with one line naming the argument at fault.
ParsedArgs ParseArgs(int argc, char** argv);

// The plug-in beside the running command, else where the install put it; throws
// Failure when the command cannot tell where it is (no /proc): a plug-in from the
// current folder is never loaded.
std::string DefaultPluginPath();
