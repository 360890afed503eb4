// The command line: subcommands, options and their values, checked and converted.
#include "cli/args.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <limits>

#include "cli/info_command.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "lumetra/split.h"

namespace {

constexpr int kMaxThreads = 1024;
constexpr int kMaxBenchCount = 100000;
constexpr int kMaxBenchSide = 65536;
// The host keeps the rate in thousandths of a frame per second.
constexpr double kMinFps = 0.001;
constexpr double kMaxFps = 1000;
constexpr double kMaxReadSeconds = 86400;
constexpr const char* kPluginFile = "Mattrim.lmx";

// Depth names as users type them; "auto" follows the input file.
struct DepthName {
    const char* text;
    lumetra::Depth depth;
};
constexpr DepthName kDepthNames[] = {
    {"8", lumetra::Depth::Eight}, {"16", lumetra::Depth::Sixteen}, {"32", lumetra::Depth::Float}};

std::optional<lumetra::Depth> ParseDepth(std::string_view text, bool allow_auto) {
    if (allow_auto && text == "auto") return std::nullopt;
    for (const DepthName& name : kDepthNames) {
        if (text == name.text) return name.depth;
    }
    BadValue("--depth", text, allow_auto ? "expected auto, 8, 16 or 32" : "expected 8, 16 or 32");
}

int ParseThreads(std::string_view text) {
    const auto threads = ParseInt(text);
    if (!threads || *threads < 0 || *threads > kMaxThreads) {
        BadValue("--threads", text,
                 "expected a whole number of threads, 0 to " + std::to_string(kMaxThreads) +
                     " (0: all cores)");
    }
    return *threads;
}

double ParseFps(std::string_view text) {
    const auto fps = ParseReal(text);
    if (!fps || *fps < kMinFps || *fps > kMaxFps) {
        BadValue("--fps", text,
                 "expected frames per second from " + FormatReal(kMinFps) + " to " +
                     FormatReal(kMaxFps));
    }
    return *fps;
}

double ParseReadTimeout(std::string_view text) {
    const auto seconds = ParseReal(text);
    if (!seconds || *seconds <= 0 || *seconds > kMaxReadSeconds) {
        BadValue("--read-timeout", text,
                 "expected seconds above 0, at most " + FormatReal(kMaxReadSeconds));
    }
    return *seconds;
}

std::pair<int, int> ParseSize(std::string_view text) {
    const auto parts = lumetra::Split(text, 'x');
    const auto w = parts.size() == 2 ? ParseInt(parts[0]) : std::nullopt;
    const auto h = parts.size() == 2 ? ParseInt(parts[1]) : std::nullopt;
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxBenchSide || *h > kMaxBenchSide) {
        BadValue("--size", text, "expected WxH, each side 1 to " + std::to_string(kMaxBenchSide));
    }
    return {*w, *h};
}

int64_t ParseMemory(std::string_view text) {
    const auto bytes = ParseBytes(text);
    if (!bytes) BadValue("--max-memory", text, "expected bytes, or a whole number with K, M or G");
    return *bytes;
}

struct RenderTexts {
    std::string choke = "0", view = "final", depth = "auto", region, downsample, frames,
                fps = FormatReal(lumetra::kDefaultFps), edge = "repeat", threads = "0", max_memory,
                read_timeout = "60";
};

void AddRender(CLI::App& app, RenderArgs& args, RenderTexts& texts) {
    CLI::App* render = app.add_subcommand("render", "Choke or spread the matte of IN into OUT");
    render
        ->add_option("IN", args.input,
                     "input image, or a frame pattern (name.%04d.exr, name.####.exr)")
        ->required();
    render->add_option("-o,--output", args.output, "output image, or a frame pattern")->required();
    render->add_option("--choke", texts.choke,
                       "Choke Matte, within the effect's range (mattrim info shows it; negative "
                       "spreads), or keyframes VALUE@FRAME,... (default 0)");
    render->add_option("--view", texts.view, "final or matte (default final)");
    render->add_option("--depth", texts.depth, "auto, 8, 16 or 32 (default auto: as the input)");
    render->add_option("--region", texts.region,
                       "render only X0,Y0,X1,Y1 (X1, Y1 exclusive; proxy pixels when downsampled)");
    render->add_option("--downsample", texts.downsample, "proxy factor N/D, or N/D,N/D for x,y");
    render->add_option("--frames", texts.frames, "frames A, A-B or A-BxS of the patterns");
    render->add_option(
        "--fps", texts.fps,
        "frames per second of the timeline (default " + FormatReal(lumetra::kDefaultFps) + ")");
    render->add_option("--edge", texts.edge,
                       "beyond the picture's edge: repeat its edge pixels, or transparent "
                       "(default repeat)");
    render->add_option("--threads", texts.threads, "threads (default 0: all cores)");
    render->add_option("--plugin", args.plugin,
                       "the effect library (default: beside mattrim, else installed)");
    render->add_option("--max-pixels", args.limits.max_pixels, "refuse larger input frames")
        ->check(CLI::Range(int64_t(1), int64_t(1) << 40));
    render->add_option("--compression", args.compression,
                       "OUT's encoder setting: OpenEXR none, rle, zips, zip, piz, pxr24, b44, "
                       "b44a, dwaa[:Q], dwab[:Q]; TIFF none, lzw, zip, packbits; PNG a zlib "
                       "level 0-9 (default: as the input, else the format's default)");
    render->add_option("--max-memory", texts.max_memory,
                       "bytes the frames in flight may hold, e.g. 2G (default: a quarter of "
                       "the memory, at most 4G)");
    render->add_flag("--fill-colour", args.fill_colour,
                     "fill the colour under alpha 0 from the nearest visible pixels first, so "
                     "a spread shows the object's colour");
    render->add_option("--read-timeout", texts.read_timeout,
                       "seconds a frame's decoding may take (default 60)");
    render->add_flag("-q,--quiet", args.quiet, "no progress bar");
}

void ConvertRender(RenderArgs& args, const RenderTexts& texts) {
    args.choke = ParseChoke(texts.choke);
    args.view = ParseView(texts.view);
    args.depth = ParseDepth(texts.depth, true);
    if (!texts.region.empty()) args.region = ParseRegion(texts.region);
    if (!texts.downsample.empty()) {
        std::tie(args.downsample_x, args.downsample_y) = ParseDownsample(texts.downsample);
    }
    if (!texts.frames.empty()) args.frames = ParseFrames(texts.frames);
    args.fps = ParseFps(texts.fps);
    args.edge = ParseEdge(texts.edge);
    args.threads = ParseThreads(texts.threads);
    if (!texts.max_memory.empty()) args.max_memory = ParseMemory(texts.max_memory);
    // One knob: the frames in flight share it, and no one frame may need more.
    args.limits.max_memory = args.max_memory > 0 ? args.max_memory : DefaultMaxMemory();
    args.limits.read_seconds = ParseReadTimeout(texts.read_timeout);
}

struct BenchTexts {
    std::string size = "3840x2160", depth = "8", choke = "10", view = "final", threads = "0";
};

void AddBench(CLI::App& app, BenchArgs& args, BenchTexts& texts) {
    CLI::App* bench = app.add_subcommand(
        "bench", "Time renders of synthetic frames in memory through the host and the effect");
    bench->add_option("--size", texts.size, "frame size WxH (default 3840x2160)");
    bench->add_option("--depth", texts.depth, "8, 16 or 32 (default 8)");
    bench->add_option("--choke", texts.choke, "Choke Matte (default 10)");
    bench->add_option("--view", texts.view, "final or matte (default final)");
    bench->add_option("--threads", texts.threads, "threads (default 0: all cores)");
    bench->add_option("--count", args.count, "frames to time (default 20)")
        ->check(CLI::Range(1, kMaxBenchCount));
    bench->add_flag("--two-phase", args.two_phase, "render through pre-render and region render");
    bench->add_option("--plugin", args.plugin,
                      "the effect library (default: beside mattrim, else installed)");
}

void ConvertBench(BenchArgs& args, const BenchTexts& texts) {
    std::tie(args.width, args.height) = ParseSize(texts.size);
    args.depth = *ParseDepth(texts.depth, false);
    args.choke = ParseChoke(texts.choke);
    args.view = ParseView(texts.view);
    args.threads = ParseThreads(texts.threads);
}

void AddPreview(CLI::App& app, PreviewArgs& args, std::string& frames) {
    CLI::App* preview = app.add_subcommand(
        "preview", "Serve a page on 127.0.0.1 that shows IN live while the settings change");
    preview->add_option("IN", args.input, "input image, or a frame pattern")->required();
    preview->add_option("--frames", frames, "frames A, A-B or A-BxS of the pattern");
    preview->add_option("--port", args.port, "port to listen on (default 0: any free one)")
        ->check(CLI::Range(0, 65535));
    preview->add_option("--plugin", args.plugin, "the effect library (default: beside mattrim)");
}

}  // namespace

int64_t DefaultMaxMemory() {
    constexpr int64_t kMost = int64_t(4) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return kMost;
    return std::min(kMost, int64_t(pages) * page / 4);
}

std::string DefaultPluginPath() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw Failure(
            "cannot tell which folder mattrim runs from (is /proc mounted?): "
            "name the effect with --plugin PATH");
    }
    // Beside mattrim in the build folder; installed, in the effect's own folder.
    const auto beside = self.parent_path() / kPluginFile;
    const auto installed = self.parent_path() / MATTRIM_INSTALLED_EFFECT;
    return std::filesystem::exists(beside, error) || !std::filesystem::exists(installed, error)
               ? beside.string()
               : installed.lexically_normal().string();
}

ParsedArgs ParseArgs(int argc, char** argv) {
    ParsedArgs parsed;
    CLI::App app{"Chokes (shrinks) or spreads (grows) the alpha matte of images.", "mattrim"};
    app.set_version_flag("--version", [] { return VersionText(DefaultPluginPath()); });
    app.require_subcommand(1);
    RenderTexts render_texts;
    BenchTexts bench_texts;
    AddRender(app, parsed.render, render_texts);
    CLI::App* info =
        app.add_subcommand("info", "Show the effect's descriptor, about text and parameters");
    info->add_option("--plugin", parsed.info.plugin,
                     "the effect library (default: beside mattrim, else installed)");
    AddBench(app, parsed.bench, bench_texts);
    std::string preview_frames;
    AddPreview(app, parsed.preview, preview_frames);

    // CLI11 would take an unknown word for a stray argument, or an unknown option
    // before any subcommand, and only ask for a subcommand.
    if (argc > 1 && argv[1][0] == '-' && !app.get_option_no_throw(argv[1]) &&
        std::string_view(argv[1]) != "-h" && std::string_view(argv[1]) != "--help") {
        throw UsageError(Join({"unknown option '", argv[1], "': use render, info or bench"}));
    }
    const auto all = app.get_subcommands([](const CLI::App*) { return true; });
    const auto named = [&](const CLI::App* sub) { return sub->get_name() == argv[1]; };
    if (argc > 1 && argv[1][0] != '-' && std::none_of(all.begin(), all.end(), named)) {
        throw UsageError(
            Join({"'", argv[1], "' is not a subcommand: use render, preview, info or bench"}));
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != 0) throw UsageError(e.what());
        app.exit(e);
        return parsed;
    }
    std::string* plugin = nullptr;
    if (app.got_subcommand("render")) {
        parsed.kind = CommandKind::Render;
        ConvertRender(parsed.render, render_texts);
        plugin = &parsed.render.plugin;
    } else if (app.got_subcommand("info")) {
        parsed.kind = CommandKind::Info;
        plugin = &parsed.info.plugin;
    } else if (app.got_subcommand("preview")) {
        parsed.kind = CommandKind::Preview;
        if (!preview_frames.empty()) parsed.preview.frames = ParseFrames(preview_frames);
        parsed.preview.plugin_given = !parsed.preview.plugin.empty();
        parsed.preview.program = argv[0];
        plugin = &parsed.preview.plugin;
    } else {
        parsed.kind = CommandKind::Bench;
        ConvertBench(parsed.bench, bench_texts);
        plugin = &parsed.bench.plugin;
    }
    if (plugin->empty()) *plugin = DefaultPluginPath();
    return parsed;
}
