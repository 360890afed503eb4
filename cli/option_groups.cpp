// The option groups more than one command takes.
#include "cli/option_groups.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "frame/settings_text.h"

namespace {

// Registers the shared option groups and converts what they collected into settings and limits.
// The Add functions bind options to fields of a texts struct, which CLI11 fills while parsing, so
// that struct must outlive the parse, and SettingsOf or LimitsOf is called after it. Most values
// stay text until then, which lets a bad one be reported under its option's name.
constexpr double kMaxReadSeconds = 86400;

// The dereference after the check relies on BadValue throwing rather than returning.
int64_t ParseMemory(std::string_view text) {
    const auto bytes = ParseBytes(text);
    if (!bytes) BadValue("--max-memory", text, "expected bytes, or a whole number with K, M or G");
    return *bytes;
}

double ParseReadTimeout(std::string_view text) {
    const auto seconds = ParseReal(text);
    // The range is open at 0 and closed at the top: 0 is refused, 86400 is accepted.
    if (!seconds || *seconds <= 0 || *seconds > kMaxReadSeconds) {
        BadValue("--read-timeout", text,
                 "expected seconds above 0, at most " + FormatReal(kMaxReadSeconds));
    }
    return *seconds;
}

}  // namespace

void AddSettingsOptions(CLI::App& command, SettingsTexts& texts) {
    CLI::Option_group* group = command.add_option_group("Settings", "what the frames look like");
    group->add_option("--choke", texts.choke,
                      "Choke Matte, within the effect's range (mattrim info shows it; negative "
                      "spreads), or keyframes VALUE@FRAME,... (default 0)");
    group->add_option("--view", texts.view, "final or matte (default final)");
    group->add_option("--depth", texts.depth, "auto, 8, 16 or 32 (default auto: as the input)");
    group->add_option("--region", texts.region,
                      "render only X0,Y0,X1,Y1 (X1, Y1 exclusive; proxy pixels when downsampled)");
    group->add_option("--downsample", texts.downsample, "proxy factor N/D, or N/D,N/D for x,y");
    // The default in the help is read from `texts` at registration, before parsing can replace it,
    // so it follows the struct's initial value.
    group->add_option("--fps", texts.fps,
                      "frames per second of the timeline (default " + texts.fps + ")");
    group->add_option("--edge", texts.edge,
                      "beyond the picture's edge: repeat its edge pixels, or transparent "
                      "(default repeat)");
    group->add_flag("--fill-colour", texts.fill_colour,
                    "fill the colour under alpha 0 from the nearest visible pixels first, so a "
                    "spread shows the object's colour");
}

// Conversion stops at the first text that throws, so with several bad values only the earliest in
// this order is reported.
FrameSettings SettingsOf(const SettingsTexts& texts) {
    FrameSettings settings;
    settings.choke = ParseChoke(texts.choke);
    settings.view = ParseView(texts.view);
    settings.depth = ParseDepth(texts.depth, true);
    // An empty text means the option was not given, and the default in FrameSettings stands; the
    // parser is not asked to make sense of an empty string.
    if (!texts.region.empty()) settings.region = ParseRegion(texts.region);
    if (!texts.downsample.empty()) {
        // One parse yields both factors, so x and y are set together or, if it throws, not at all.
        std::tie(settings.downsample_x, settings.downsample_y) = ParseDownsample(texts.downsample);
    }
    settings.fps = ParseFps(texts.fps);
    settings.edge = ParseEdge(texts.edge);
    settings.fill_colour = texts.fill_colour;
    return settings;
}

void AddLimitsOptions(CLI::App& command, LimitsTexts& texts) {
    CLI::Option_group* group = command.add_option_group("Limits", "what an input frame may take");
    // Checked by CLI11 during the parse, unlike the two texts below, so LimitsOf can copy the
    // number as it is. The bounds are spelled int64_t because 1 << 40 does not fit an int.
    group->add_option("--max-pixels", texts.max_pixels, "refuse larger input frames")
        ->check(CLI::Range(int64_t(1), int64_t(1) << 40));
    group->add_option("--max-memory", texts.max_memory,
                      "bytes a frame may take, and the frames in flight together, e.g. 2G "
                      "(default: a quarter of the memory, at most 4G)");
    group->add_option("--read-timeout", texts.read_timeout,
                      "seconds a frame's decoding may take (default " + texts.read_timeout + ")");
}

InputLimits LimitsOf(const LimitsTexts& texts) {
    InputLimits limits;
    limits.max_pixels = texts.max_pixels;
    // Left alone when empty, so the limit keeps the default InputLimits gives it.
    if (!texts.max_memory.empty()) limits.max_memory = ParseMemory(texts.max_memory);
    limits.read_seconds = ParseReadTimeout(texts.read_timeout);
    return limits;
}
