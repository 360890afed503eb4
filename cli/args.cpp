// The command line: subcommands, options and their values, checked and converted.
#include "cli/args.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>

#include "cli/info_command.h"
#include "cli/option_groups.h"
#include "cli/render_plan.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "frame/settings_text.h"
#include "lumetra/lumetra.h"

namespace {

// Turns argv into one ParsedArgs in two stages. First CLI11 matches subcommands and options and
// stores many values as plain text; then the Convert function of the chosen subcommand checks
// those texts and fills in its typed arguments. The Add functions only register where values go,
// so the text structs must stay alive until conversion is done. The effect's path is settled last,
// and only if none was given. Bad input leaves as an exception, while help and version requests
// are printed here.
constexpr int kMaxThreads = 1024;
constexpr int kMaxBenchCount = 100000;
constexpr int kMaxBenchSide = 65536;
constexpr const char* kPluginFile = "Mattrim.lmx";

// ParseInt yields no value for text it cannot read, so that case and an out-of-range number share
// one message. The dereference below relies on BadValue not returning.
int ParseThreads(std::string_view text) {
    const auto threads = ParseInt(text);
    if (!threads || *threads < 0 || *threads > kMaxThreads) {
        BadValue("--threads", text,
                 "expected a whole number of threads, 0 to " + std::to_string(kMaxThreads) +
                     " (0: all cores)");
    }
    return *threads;
}

// The text must split into exactly two parts: 1920x1080 gives {1920, 1080}, while 1920 or 1x2x3
// leaves both sides without a value and ends in the same error as a side of 0.
std::pair<int, int> ParseSize(std::string_view text) {
    const auto parts = lumetra::Split(text, 'x');
    const auto w = parts.size() == 2 ? ParseInt(parts[0]) : std::nullopt;
    const auto h = parts.size() == 2 ? ParseInt(parts[1]) : std::nullopt;
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxBenchSide || *h > kMaxBenchSide) {
        BadValue("--size", text, "expected WxH, each side 1 to " + std::to_string(kMaxBenchSide));
    }
    return {*w, *h};
}

// Raw option texts, written by CLI11 during parsing. A default such as "0" is text as well, so it
// goes through the same check as a typed value.
struct RenderTexts {
    SettingsTexts settings;
    LimitsTexts limits;
    std::string frames, threads = "0";
};

// The render's own options, then the settings and the limits each in their group.
void AddRender(CLI::App& app, RenderArgs& args, RenderTexts& texts) {
    // The options keep references to args and texts; nothing is written to them until app.parse
    // runs.
    CLI::App* render = app.add_subcommand("render", "Choke or spread the matte of IN into OUT");
    render
        ->add_option("IN", args.input,
                     "input image, or a frame pattern (name.%04d.exr, name.####.exr)")
        ->required();
    render->add_option("-o,--output", args.output, "output image, or a frame pattern")->required();
    render->add_option("--frames", texts.frames, "frames A, A-B or A-BxS of the patterns");
    render->add_option("--threads", texts.threads, "threads (default 0: all cores)");
    render->add_option("--plugin", args.plugin,
                       "the effect library (default: beside mattrim, else installed)");
    render->add_option("--compression", args.compression,
                       "OUT's encoder setting: OpenEXR none, rle, zips, zip, piz, pxr24, b44, "
                       "b44a, dwaa[:Q], dwab[:Q]; TIFF none, lzw, zip, packbits; PNG a zlib "
                       "level 0-9 (default: as the input, else the format's default)");
    render->add_flag("-q,--quiet", args.quiet, "no progress bar");
    render->add_flag("--plan", args.plan, kPlanHelp);
    AddSettingsOptions(*render, texts.settings);
    AddLimitsOptions(*render, texts.limits);
}

void ConvertRender(RenderArgs& args, const RenderTexts& texts) {
    args.settings = SettingsOf(texts.settings);
    // Empty text means --frames was not given, and args.frames then keeps its initial value.
    if (!texts.frames.empty()) args.frames = ParseFrames(texts.frames);
    args.threads = ParseThreads(texts.threads);
    args.limits = LimitsOf(texts.limits);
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
    // Bound directly to an integer, so CLI11 itself rejects 0 or 100001 during the parse, unlike
    // the text options, which are checked after it.
    bench->add_option("--count", args.count, "frames to time (default 20)")
        ->check(CLI::Range(1, kMaxBenchCount));
    bench->add_flag("--two-phase", args.two_phase, "render through pre-render and region render");
    bench->add_option("--plugin", args.plugin,
                      "the effect library (default: beside mattrim, else installed)");
}

void ConvertBench(BenchArgs& args, const BenchTexts& texts) {
    std::tie(args.width, args.height) = ParseSize(texts.size);
    args.depth = *ParseDepth(texts.depth, false);
    args.settings.choke = ParseChoke(texts.choke);
    args.settings.view = ParseView(texts.view);
    args.settings.edge =
        lumetra::Edge::Transparent;  // a whole frame, as the effect alone renders it
    args.threads = ParseThreads(texts.threads);
}

struct PreviewTexts {
    SettingsTexts settings;
    LimitsTexts limits;
    std::string frames;
};

void AddPreview(CLI::App& app, PreviewArgs& args, PreviewTexts& texts) {
    CLI::App* preview = app.add_subcommand(
        "preview", "Serve a page on 127.0.0.1 that shows IN live while the settings change");
    preview->add_option("IN", args.input, "input image, or a frame pattern")->required();
    preview->add_option("--frames", texts.frames, "frames A, A-B or A-BxS of the pattern");
    preview->add_option("--port", args.port, "port to listen on (default 0: any free one)")
        ->check(CLI::Range(0, 65535));
    preview->add_option("--plugin", args.plugin, "the effect library (default: beside mattrim)");
    AddSettingsOptions(*preview, texts.settings);
    AddLimitsOptions(*preview, texts.limits);
}

void ConvertPreview(PreviewArgs& args, const PreviewTexts& texts, const char* program) {
    if (!texts.frames.empty()) args.frames = ParseFrames(texts.frames);
    // Has to be recorded here: ParseArgs later writes the default path into an empty plugin, and
    // after that a given path and a default one look alike.
    args.plugin_given = !args.plugin.empty();
    args.program = program;
    args.limits = LimitsOf(texts.limits);
    args.settings = SettingsOf(texts.settings);
}

}  // namespace

// Finds the folder from the running executable's link in /proc, so neither the current directory
// nor the way the program was started matters. The file beside the program wins. The installed
// path is returned only when the first is missing and the installed one exists; with neither
// present the result is the path beside the program, so the returned file need not exist.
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
    // These overloads of exists do not throw; a lookup that fails counts as a missing file.
    return std::filesystem::exists(beside, error) || !std::filesystem::exists(installed, error)
               ? beside.string()
               : installed.lexically_normal().string();
}

ParsedArgs ParseArgs(int argc, char** argv) {
    ParsedArgs parsed;
    CLI::App app{"Chokes (shrinks) or spreads (grows) the alpha matte of images.", "mattrim"};
    // A callback, so the path lookup, which can throw, runs only when --version is asked for.
    app.set_version_flag("--version", [] { return VersionText(DefaultPluginPath()); });
    // Exactly one subcommand is required, which is why the last else below can only mean bench.
    app.require_subcommand(1);
    RenderTexts render_texts;
    BenchTexts bench_texts;
    AddRender(app, parsed.render, render_texts);
    CLI::App* info =
        app.add_subcommand("info", "Show the effect's descriptor, about text and parameters");
    info->add_option("--plugin", parsed.info.plugin,
                     "the effect library (default: beside mattrim, else installed)");
    AddBench(app, parsed.bench, bench_texts);
    PreviewTexts preview_texts;
    AddPreview(app, parsed.preview, preview_texts);

    // CLI11 would take an unknown word for a stray argument, or an unknown option
    // before any subcommand, and only ask for a subcommand.
    if (argc > 1 && argv[1][0] == '-' && !app.get_option_no_throw(argv[1]) &&
        std::string_view(argv[1]) != "-h" && std::string_view(argv[1]) != "--help") {
        throw UsageError(
            Join({"unknown option '", argv[1], "': use render, preview, info or bench"}));
    }
    // The filter matters: without one, CLI11 returns the subcommands already parsed, and at this
    // point there are none.
    const auto all = app.get_subcommands([](const CLI::App*) { return true; });
    // Reads argv[1], so it may run only after the argc > 1 test in the condition below.
    const auto named = [&](const CLI::App* sub) { return sub->get_name() == argv[1]; };
    if (argc > 1 && argv[1][0] != '-' && std::none_of(all.begin(), all.end(), named)) {
        throw UsageError(
            Join({"'", argv[1], "' is not a subcommand: use render, preview, info or bench"}));
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also ends the parse by throwing for --help and --version, with exit code 0. Those
        // are printed by app.exit and parsed goes back with its kind untouched; a nonzero code is
        // a real mistake and becomes a UsageError.
        if (e.get_exit_code() != 0) throw UsageError(e.what());
        app.exit(e);
        return parsed;
    }
    // Each branch below points this at its own subcommand's path, so it is not null when the
    // default is filled in.
    std::string* plugin = nullptr;
    if (app.got_subcommand("render")) {
        parsed.kind = CommandKind::Render;
        // Conversion has to follow app.parse; before it the texts hold only their defaults.
        ConvertRender(parsed.render, render_texts);
        plugin = &parsed.render.plugin;
    } else if (app.got_subcommand("info")) {
        parsed.kind = CommandKind::Info;
        plugin = &parsed.info.plugin;
    } else if (app.got_subcommand("preview")) {
        parsed.kind = CommandKind::Preview;
        ConvertPreview(parsed.preview, preview_texts, argv[0]);
        plugin = &parsed.preview.plugin;
    } else {
        parsed.kind = CommandKind::Bench;
        ConvertBench(parsed.bench, bench_texts);
        plugin = &parsed.bench.plugin;
    }
    // Looked up only when needed, so a command with --plugin works even where /proc cannot be
    // read.
    if (plugin->empty()) *plugin = DefaultPluginPath();
    return parsed;
}
