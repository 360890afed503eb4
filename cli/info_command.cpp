// mattrim info: the effect's descriptor, about text and parameter list, as the
// host reads them from the loaded library.
#include "cli/info_command.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/errors.h"
#include "common/numbers.h"
#include "host/codes.h"
#include "lumetra/lumetra.h"

namespace {

// Prints what a loaded effect reports about itself and condenses part of it into version text.
// RunInfo loads the plug-in and prints its descriptor and about text, then creates an Instance,
// which the parameter list is read from. VersionText loads the plug-in only for the about line
// that EffectLine picks, and turns a failed load into text where RunInfo lets the exception reach
// its caller.
struct FlagName {
    uint32_t bit;
    const char* name;
};

// Names are printed in table order, and a bit missing from its table shows up only as "other
// bits".
constexpr FlagName kOutFlags[] = {
    {OUT_FLAG_USE_OUTPUT_EXTENT, "use output extent"},
    {OUT_FLAG_DISPLAY_ERROR_MESSAGE, "display error message"},
    {OUT_FLAG_DEEP_COLOR, "deep color"},
};
constexpr FlagName kOutFlags2[] = {
    {OUT_FLAG2_REVEALS_ZERO_ALPHA, "reveals zero alpha"},
    {OUT_FLAG2_REGION_RENDER, "region render"},
    {OUT_FLAG2_FLOAT_COLOR, "float color"},
};

// Taking the table by reference to array lets N be deduced, so a table can grow without a count to
// update. A word of 0 gives just "0x00000000", with no parentheses.
template <size_t N>
std::string FlagWord(uint32_t word, const FlagName (&names)[N]) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", word);
    std::string text = hex, listed;
    for (const FlagName& flag : names) {
        if (!(word & flag.bit)) continue;
        listed += (listed.empty() ? "" : ", ") + std::string(flag.name);
        // Named bits are cleared as they are listed, so whatever is left after the loop has no
        // name in the table.
        word &= ~flag.bit;
    }
    if (word) listed += (listed.empty() ? "" : ", ") + std::string("other bits");
    return listed.empty() ? text : text + " (" + listed + ")";
}

void PrintField(const char* name, const std::string& value) {
    std::printf("  %-12s %s\n", name, value.c_str());
}

void PrintDescriptor(const lumetra::Descriptor& d) {
    char version[16];
    std::snprintf(version, sizeof version, "0x%08X", d.version);
    std::printf("%s\n", d.name.c_str());
    PrintField("kind", d.kind);
    PrintField("category", d.category);
    PrintField("match name", d.match_name);
    PrintField("entry point", d.entry_point);
    PrintField("version", version);
    PrintField("flags", FlagWord(d.out_flags, kOutFlags));
    PrintField("flags2", FlagWord(d.out_flags2, kOutFlags2));
}

void PrintAbout(const std::string& about) {
    std::printf("\nAbout\n");
    size_t start = 0;
    for (;;) {
        const size_t end = about.find('\n', start);
        // On the last line `end` is npos, and substr cuts the oversized count to the rest of the
        // text. "a\n\nb" prints an indented a, a blank line without indent, and an indented b.
        const std::string line = about.substr(start, end - start);
        if (!line.empty()) std::printf("  %s", line.c_str());
        std::printf("\n");
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

std::string Choices(const lumetra::ParamInfo& p) {
    std::string text;
    for (const std::string& choice : p.choices) text += (text.empty() ? "" : " | ") + choice;
    return text;
}

void PrintParam(const lumetra::ParamInfo& p) {
    switch (p.type) {
        case PARAM_TYPE_POPUP: {
            // The default counts from 1: with three choices, 1 to 3 become indexes 0 to 2, while 0
            // or 4 falls outside and prints "?" rather than reading past the list.
            const int at = p.popup_default - 1;
            const bool known = at >= 0 && at < int(p.choices.size());
            std::printf("  %d  %s: popup of %s; default %s\n", p.index, p.name.c_str(),
                        Choices(p).c_str(), known ? p.choices[size_t(at)].c_str() : "?");
            return;
        }
        case PARAM_TYPE_FIXED_SLIDER:
            std::printf(
                "  %d  %s: slider, valid %s to %s, slider %s to %s; default %s; %d decimals\n",
                p.index, p.name.c_str(), FormatReal(p.valid_min).c_str(),
                FormatReal(p.valid_max).c_str(), FormatReal(p.slider_min).c_str(),
                FormatReal(p.slider_max).c_str(), FormatReal(p.slider_default).c_str(),
                p.precision);
            return;
        case PARAM_TYPE_LAYER:
            std::printf("  %d  %s: layer\n", p.index, p.name.c_str());
            return;
    }
    // Reached only by types without a case above, since those return; the raw type number is shown
    // so that the parameter still appears.
    std::printf("  %d  %s: type %d\n", p.index, p.name.c_str(), p.type);
}

}  // namespace

std::string EffectLine(lumetra::Plugin& plugin) {
    const std::string about = plugin.about();
    const auto lines = lumetra::Split(about, '\n');
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](std::string_view line) { return !line.empty(); });
    // Copied into a string of its own, so the result does not depend on the local `about`.
    return std::string(first == lines.end() ? "no about text" : *first);
}

std::string VersionText(const std::string& plugin) {
    const std::string command = "mattrim " MATTRIM_VERSION "\n";
    // Loading and reading the about text both happen inside the try, so either failure still
    // yields the command's version line, followed by the reason.
    try {
        return Join(
            {command, "effect ", EffectLine(*lumetra::Plugin::load(plugin)), " (", plugin, ")"});
    } catch (const std::exception& e) {
        return Join({command, "effect not loaded: ", e.what()});
    }
}

int RunInfo(const InfoArgs& args) {
    auto plugin = lumetra::Plugin::load(args.plugin);
    PrintDescriptor(plugin->descriptor());
    PrintAbout(plugin->about());
    // Created after the descriptor and about text are printed, so if this throws, those are
    // already out.
    lumetra::Instance instance(plugin);
    std::printf("\nParameters\n");
    for (const lumetra::ParamInfo& p : instance.params()) PrintParam(p);
    return kExitOk;
}
