// The render command the page shows, as a POSIX shell runs it.
#include "preview/command_line.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/errors.h"
#include "common/numbers.h"
#include "common/utf8.h"
#include "frame/settings_text.h"
#include "host/codes.h"
#include "host/rect.h"

namespace {

// First frame, then the last and the step only where they add something: 1 to 9 by 2 gives
// "1-9x2", while frame 5 alone with step 1 gives "5".
std::string FramesText(const FrameRange& range) {
    std::string text = std::to_string(range.first);
    if (range.last != range.first) text += Join({"-", std::to_string(range.last)});
    if (range.step != 1) text += Join({"x", std::to_string(range.step)});
    return text;
}

std::string ScaleText(RationalScale scale) {
    return Join({std::to_string(scale.num), "/", std::to_string(scale.den)});
}

// Numerators and denominators are compared as they stand, so 1/2 and 2/4 count as different and
// come out as "1/2,2/4".
std::string DownsampleText(RationalScale x, RationalScale y) {
    const bool same = x.num == y.num && x.den == y.den;
    return same ? ScaleText(x) : Join({ScaleText(x), ",", ScaleText(y)});
}

std::string RegionText(const IntRect& r) {
    return Join({std::to_string(r.left), ",", std::to_string(r.top), ",", std::to_string(r.right),
                 ",", std::to_string(r.bottom)});
}

// A relative name starting with '-' would be read as an option.
std::string AsOperand(const std::string& path) { return path[0] == '-' ? "./" + path : path; }

// The words after `mattrim render IN -o OUT`: the page's settings, then what the
// session was started with that a render needs too.
std::vector<std::string> OptionWords(const PreviewArgs& args, const ScreenRequest& request) {
    const FrameSettings& page = request.settings;
    const FrameSettings& started = args.settings;
    // Default-constructed settings and limits are the yardstick below: an option is written only
    // where its value differs, so these defaults must stay those of the render command.
    const FrameSettings defaults;
    const InputLimits limits;
    std::vector<std::string> words{"--choke", request.choke_text};
    if (page.view != VIEW_FINAL_OUTPUT) words.insert(words.end(), {"--view", ViewText(page.view)});
    if (page.fill_colour) words.push_back("--fill-colour");
    if (page.edge != defaults.edge) words.insert(words.end(), {"--edge", EdgeText(page.edge)});
    if (!IsIdentity(started.downsample_x, started.downsample_y)) {
        words.insert(words.end(),
                     {"--downsample", DownsampleText(started.downsample_x, started.downsample_y)});
    }
    if (started.region) words.insert(words.end(), {"--region", RegionText(*started.region)});
    if (started.depth) {
        words.insert(words.end(), {"--depth", std::to_string(int(*started.depth))});
    }
    if (started.fps != defaults.fps) words.insert(words.end(), {"--fps", FormatReal(started.fps)});
    if (args.frames) words.insert(words.end(), {"--frames", FramesText(*args.frames)});
    if (args.plugin_given) words.insert(words.end(), {"--plugin", args.plugin});
    if (args.limits.max_pixels != limits.max_pixels) {
        words.insert(words.end(), {"--max-pixels", std::to_string(args.limits.max_pixels)});
    }
    if (args.limits.max_memory != limits.max_memory) {
        words.insert(words.end(), {"--max-memory", std::to_string(args.limits.max_memory)});
    }
    if (args.limits.read_seconds != limits.read_seconds) {
        words.insert(words.end(), {"--read-timeout", FormatReal(args.limits.read_seconds)});
    }
    return words;
}

}  // namespace

std::string RenderCommandLine(const PreviewArgs& args, const ScreenRequest& request) {
    // Only the file name is kept, so OUT lands in the folder the shell is in: /shots/a.png gives
    // choked-a.png. The prefix also keeps OUT from starting with '-'.
    const std::string name = std::filesystem::path(args.input).filename().string();
    std::string line = Join({ShellWord(args.program), " render ", ShellWord(AsOperand(args.input)),
                             " -o ", ShellWord(Join({"choked-", name}))});
    // Each word is quoted by itself, so a value with a space in it still reaches the command as
    // one argument.
    for (const std::string& word : OptionWords(args, request)) line += " " + ShellWord(word);
    return line;
}

std::string ShellWord(std::string_view word) {
    static constexpr std::string_view kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+%@,./:";
    // An empty word must fail this test: unquoted it would vanish from the command line, whereas
    // below it becomes ''.
    if (!word.empty() && word.find_first_not_of(kPlain) == std::string_view::npos) {
        return std::string(word);
    }
    std::string quoted = "'";
    for (size_t at = 0; at < word.size();) {
        if (Utf8Length(word, at) == 0) {
            std::string octal;
            // A run of bytes that are not valid UTF-8 goes into one printf rather than one for
            // each byte.
            for (; at < word.size() && Utf8Length(word, at) == 0; ++at) {
                char escape[8];
                // The cast to uint8_t keeps a negative char from being sign-extended: byte 0xFF
                // gives \377. Three digits at all times stop a digit that follows from being read
                // as part of the escape.
                std::snprintf(escape, sizeof escape, "\\%03o", unsigned(uint8_t(word[at])));
                octal += escape;
            }
            // Closes the single quotes, adds the printf result in double quotes so the shell does
            // not split it, and opens single quotes again. An a, byte 0xFF and b become
            // 'a'"$(printf '\377')"'b'.
            quoted += "'\"$(printf '" + octal + "')\"'";
            continue;
        }
        const size_t length = Utf8Length(word, at);
        // Nothing can be escaped inside single quotes, so a quote ends them, adds \' and reopens
        // them: it's becomes 'it'\''s'.
        quoted += word[at] == '\'' ? std::string("'\\''") : std::string(word.substr(at, length));
        at += length;
    }
    return quoted + "'";
}
