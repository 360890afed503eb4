// Frame-sequence patterns (name.%04d.exr, name.####.exr) and the --frames range.
#include "sequence/frame_patterns.h"

#include <optional>

#include "common/errors.h"
#include "common/numbers.h"
#include "lumetra/lumetra.h"

namespace {

struct Placeholder {
    size_t at = 0;
    size_t length = 0;
    int width = 0;
};

// The placeholder starting at `at`, if one does: "%d", "%0Nd" or a run of '#'.
std::optional<Placeholder> PlaceholderAt(std::string_view path, size_t at) {
    if (path[at] == '#') {
        const size_t end = path.find_first_not_of('#', at);
        const size_t length = (end == std::string_view::npos ? path.size() : end) - at;
        return Placeholder{at, length, int(length)};
    }
    if (path[at] != '%') return std::nullopt;
    if (path.substr(at, 2) == "%d") return Placeholder{at, 2, 0};
    if (path.size() >= at + 4 && path[at + 1] == '0' && path[at + 2] >= '1' &&
        path[at + 2] <= '9' && path[at + 3] == 'd') {
        return Placeholder{at, 4, path[at + 2] - '0'};
    }
    return std::nullopt;
}

[[noreturn]] void BadFrames(std::string_view text, const std::string& why) {
    throw UsageError(Join({"--frames '", text, "': ", why}));
}

int32_t FrameNumber(std::string_view whole, std::string_view text) {
    const auto frame = ParseInt(text);
    if (!frame || text.empty() || text[0] == '+' || text[0] == '-') {
        BadFrames(whole, "expected A, A-B or A-BxS with whole frame numbers");
    }
    if (*frame > kLastFrameNumber) {
        BadFrames(whole, "frame numbers end at " + std::to_string(kLastFrameNumber));
    }
    return *frame;
}

}  // namespace

FrameRange ParseFrames(std::string_view text) {
    FrameRange range;
    std::string_view span = text;
    if (const size_t x = text.find('x'); x != std::string_view::npos) {
        span = text.substr(0, x);
        range.step = FrameNumber(text, text.substr(x + 1));
        if (range.step < 1) BadFrames(text, "the step must be at least 1");
        if (span.find('-') == std::string_view::npos) BadFrames(text, "a step needs a range A-B");
    }
    const auto ends = lumetra::Split(span, '-');
    if (ends.size() > 2) BadFrames(text, "expected A, A-B or A-BxS with whole frame numbers");
    range.first = FrameNumber(text, ends.front());
    range.last = FrameNumber(text, ends.back());
    if (range.last < range.first) BadFrames(text, "the range runs backwards");
    return range;
}

std::vector<int32_t> FramesOf(const FrameRange& range) {
    std::vector<int32_t> frames;
    for (int64_t f = range.first; f <= range.last; f += range.step) frames.push_back(int32_t(f));
    return frames;
}

FramePattern ParsePattern(std::string_view path, std::string_view what) {
    std::optional<Placeholder> found;
    const size_t slash = path.rfind('/');
    for (size_t at = slash == std::string_view::npos ? 0 : slash + 1; at < path.size(); ++at) {
        const auto here = PlaceholderAt(path, at);
        if (!here) continue;
        if (found) {
            throw UsageError(Join({what, " '", path, "': more than one frame-number placeholder"}));
        }
        found = here;
        at += here->length - 1;
    }
    if (!found) return {std::string(path), "", 0, false};
    return {std::string(path.substr(0, found->at)),
            std::string(path.substr(found->at + found->length)), found->width, true};
}

std::string PathOf(const FramePattern& pattern, int32_t frame) {
    if (!pattern.numbered) return pattern.before;
    std::string digits = std::to_string(frame);
    if (int(digits.size()) < pattern.width) digits.insert(0, pattern.width - digits.size(), '0');
    return pattern.before + digits + pattern.after;
}

FramePattern LiteralPath(std::string_view path) { return {std::string(path), "", 0, false}; }
