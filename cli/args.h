// The command line: subcommands, options and their values, checked and converted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame/choke_option.h"
#include "frame/settings_text.h"
#include "host/codes.h"
#include "imagefile/input_checks.h"
#include "lumetra/lumetra.h"
#include "preview/args.h"
#include "sequence/frame_patterns.h"

struct RenderArgs {
    std::string input;
    std::string output;
    ChokeSetting choke;
    int32_t view = VIEW_FINAL_OUTPUT;
    std::optional<lumetra::Depth> depth;  // nullopt: as the input file
    std::optional<IntRect> region;        // proxy pixels when downsampled
    RationalScale downsample_x{1, 1};
    RationalScale downsample_y{1, 1};
    std::optional<FrameRange> frames;
    lumetra::Edge edge = kDefaultEdge;
    bool fill_colour = false;  // colour under alpha 0 from the nearest visible
    double fps = lumetra::kDefaultFps;
    int threads = 0;  // 0: all cores
    std::string plugin;
    bool quiet = false;
    InputLimits limits;
    std::string compression;  // empty: as the input, or the format's default
    int64_t max_memory = 0;   // bytes frames in flight may hold; 0: DefaultMaxMemory()
};

struct InfoArgs {
    std::string plugin;
};

struct BenchArgs {
    int width = 3840;
    int height = 2160;
    lumetra::Depth depth = lumetra::Depth::Eight;
    ChokeSetting choke;
    int32_t view = VIEW_FINAL_OUTPUT;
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

// A quarter of the machine's memory, at most 4 GiB.
int64_t DefaultMaxMemory();

// The plug-in beside the running command, else where the install put it; throws
// Failure when the command cannot tell where it is (no /proc): a plug-in from the
// current folder is never loaded.
std::string DefaultPluginPath();
