// Frame-sequence patterns (name.%04d.exr, name.####.exr) and the --frames range.
#include "sequence/frame_patterns.h"

#include <optional>

#include "common/errors.h"
#include "common/numbers.h"
#include "lumetra/lumetra.h"

namespace {

// Where a placeholder sits in the path and how many characters it covers, so that ParsePattern can
// cut it out; width is the zero padding, 0 for none.
struct Placeholder {
    size_t at = 0;
    size_t length = 0;
    int width = 0;
};

// The placeholder starting at `at`, if one does: "%d", "%0Nd" or a run of '#'.
std::optional<Placeholder> PlaceholderAt(std::string_view path, size_t at) {
    if (path[at] == '#') {
        // A run of '#' is taken whole, up to the next other character or the path's end, and its
        // length doubles as the width: "####" pads to 4.
        const size_t end = path.find_first_not_of('#', at);
        const size_t length = (end == std::string_view::npos ? path.size() : end) - at;
        return Placeholder{at, length, int(length)};
    }
    if (path[at] != '%') return std::nullopt;
    if (path.substr(at, 2) == "%d") return Placeholder{at, 2, 0};
    // The size test comes first, so the indexing stays inside the path. N is a single digit from 1
    // to 9: "%04d" gives width 4, while "%010d" is no placeholder and stays literal text.
    if (path.size() >= at + 4 && path[at + 1] == '0' && path[at + 2] >= '1' &&
        path[at + 2] <= '9' && path[at + 3] == 'd') {
        return Placeholder{at, 4, path[at + 2] - '0'};
    }
    return std::nullopt;
}

[[noreturn]] void BadFrames(std::string_view text, const std::string& why) {
    throw UsageError(Join({"--frames '", text, "': ", why}));
}

[[noreturn]] void BeyondFrames(std::string_view text) {
    BadFrames(text, "frame numbers run from " + std::to_string(kFirstFrameNumber) + " to " +
                        std::to_string(kLastFrameNumber));
}

// One end of the range, or its step, by the name a refusal gives it.
int32_t WholeNumber(std::string_view whole, std::string_view text, const char* name) {
    if (text.empty()) BadFrames(whole, std::string(name) + " is missing (A, A-B or A-BxS)");
    const auto value = ParseInt(text);
    // The search skips a leading '-', so digits is also true for a lone "-"; the size test below
    // keeps that from being reported as out of range.
    const bool digits = text.find_first_not_of("0123456789", text[0] == '-') == text.npos;
    // Digits that ParseInt refuses are reported as beyond the frame range, not as a malformed
    // number.
    if (!value && digits && text.size() > 1) BeyondFrames(whole);
    if (!value || !digits) {
        BadFrames(whole, Join({"'", text, "' is not a whole number (", name, ")"}));
    }
    return *value;
}

int32_t FrameNumber(std::string_view whole, std::string_view text, const char* name) {
    const int32_t frame = WholeNumber(whole, text, name);
    if (frame < kFirstFrameNumber || frame > kLastFrameNumber) BeyondFrames(whole);
    return frame;
}

}  // namespace

// A-B splits at the first '-' after A's first character, which may be A's sign:
// -5--1 runs from -5 to -1.
FrameRange ParseFrames(std::string_view text) {
    FrameRange range;
    std::string_view span = text;
    const size_t x = text.find('x');
    if (x != std::string_view::npos) {
        span = text.substr(0, x);
        // The step is read before the range, so its errors are reported first. A second 'x' lands
        // in the step's text and is refused there: "1-9x2x3" tries "2x3".
        range.step = WholeNumber(text, text.substr(x + 1), "the step");
        if (range.step < 1) BadFrames(text, "the step must be at least 1");
    }
    // In "-5--1" the search from index 1 finds the '-' at index 2, leaving "-5" and "-1".
    const size_t dash = span.empty() ? std::string_view::npos : span.find('-', 1);
    if (dash == std::string_view::npos) {
        if (x != std::string_view::npos) BadFrames(text, "a step needs a range A-B");
        range.first = range.last = FrameNumber(text, span, "the frame");
        return range;
    }
    range.first = FrameNumber(text, span.substr(0, dash), "the first frame");
    range.last = FrameNumber(text, span.substr(dash + 1), "the last frame");
    if (range.last < range.first) {
        BadFrames(text, "the range runs backwards: " + std::to_string(range.last) +
                            " comes before " + std::to_string(range.first));
    }
    return range;
}

std::vector<int32_t> FramesOf(const FrameRange& range) {
    std::vector<int32_t> frames;
    // The 64-bit counter keeps the last addition from overflowing when the step is near the
    // int32_t limit. The last frame is listed only if a step lands on it: 1-10x4 gives 1, 5, 9.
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
        // Moves to the placeholder's last character, and the loop's own increment passes it;
        // otherwise the second '#' of "##" would count as another placeholder.
        at += here->length - 1;
    }
    if (!found) return {std::string(path), "", 0, false};
    return {std::string(path.substr(0, found->at)),
            std::string(path.substr(found->at + found->length)), found->width, true};
}

// As printf's %0Nd writes it: the sign counts in the width (-7 in 4 is -007).
std::string PathOf(const FramePattern& pattern, int32_t frame) {
    if (!pattern.numbered) return pattern.before;
    std::string digits = std::to_string(frame);
    // The width is a minimum: 12345 in width 4 keeps all five digits.
    if (int(digits.size()) < pattern.width) {
        digits.insert(frame < 0 ? 1 : 0, pattern.width - digits.size(), '0');
    }
    return pattern.before + digits + pattern.after;
}

// Skips the placeholder scan, so a '#' or "%d" in the path stays as written and PathOf returns the
// same path for every frame.
FramePattern LiteralPath(std::string_view path) { return {std::string(path), "", 0, false}; }
