// A frame's settings in their argument forms, each name beside its value.
#include "frame/settings_text.h"

#include <string>

#include "common/errors.h"
#include "common/numbers.h"
#include "host/codes.h"
#include "lumetra/lumetra.h"

namespace {

// The host keeps the rate in thousandths of a frame per second.
constexpr double kMinFps = 0.001;
constexpr double kMaxFps = 1000;

// One table serves both directions, so a word added to it is parsed and printed alike. The
// "expected ..." messages list the words separately and have to be kept in step by hand.
template <typename Value>
struct Named {
    const char* text;
    Value value;
};
constexpr Named<int32_t> kViews[] = {{"final", VIEW_FINAL_OUTPUT}, {"matte", VIEW_MATTE}};
constexpr Named<lumetra::Edge> kEdges[] = {{"repeat", lumetra::Edge::Repeat},
                                           {"transparent", lumetra::Edge::Transparent}};
constexpr Named<lumetra::Depth> kDepths[] = {
    {"8", lumetra::Depth::Eight}, {"16", lumetra::Depth::Sixteen}, {"32", lumetra::Depth::Float}};

// The match is exact, case included: "Final" is not "final". An unknown word gives nullopt, which
// the parsers turn into their option's error.
template <typename Value, size_t N>
std::optional<Value> ValueOf(std::string_view text, const Named<Value> (&names)[N]) {
    for (const Named<Value>& name : names) {
        if (text == name.text) return name.value;
    }
    return std::nullopt;
}

template <typename Value, size_t N>
const char* TextOf(Value value, const Named<Value> (&names)[N]) {
    for (const Named<Value>& name : names) {
        if (value == name.value) return name.text;
    }
    // Reached for a value that has no entry in the table; callers get printable text rather than a
    // null pointer.
    return "?";
}

// `whole` is the option's full argument and serves the error message alone: for "1/2,3" the part
// "3" fails, but the message quotes "1/2,3".
RationalScale ParseFraction(std::string_view whole, std::string_view text) {
    const auto parts = lumetra::Split(text, '/');
    // The count is tested before indexing, so "3" or "1/2/3" leaves both numbers empty and ends in
    // the format error below.
    const auto num = parts.size() == 2 ? ParseInt(parts[0]) : std::nullopt;
    const auto den = parts.size() == 2 ? ParseInt(parts[1]) : std::nullopt;
    if (!num || !den) BadValue("--downsample", whole, "expected N/D or N/D,N/D");
    // Together these bounds put both numbers between 1 and the largest denominator, so the cast to
    // unsigned below keeps the value. 2/2 passes, 3/2 would enlarge and is refused.
    if (*num < 1 || *den < *num || *den > int64_t(lumetra::kMaxDownsampleDen)) {
        BadValue(
            "--downsample", whole,
            "each factor N/D needs 1 <= N <= D <= " + std::to_string(lumetra::kMaxDownsampleDen));
    }
    return {*num, uint32_t(*den)};
}

}  // namespace

int32_t ParseView(std::string_view text) {
    if (const auto view = ValueOf(text, kViews)) return *view;
    // BadValue throws, so no return follows it; the other parsers rely on this too.
    BadValue("--view", text, "expected final or matte");
}

const char* ViewText(int32_t view) { return TextOf(view, kViews); }

lumetra::Edge ParseEdge(std::string_view text) {
    if (const auto edge = ValueOf(text, kEdges)) return *edge;
    BadValue("--edge", text, "expected repeat or transparent");
}

const char* EdgeText(lumetra::Edge edge) { return TextOf(edge, kEdges); }

std::optional<lumetra::Depth> ParseDepth(std::string_view text, bool allow_auto) {
    // Here nullopt is a valid answer, unlike the nullopt of ValueOf. Where auto is not allowed,
    // the word falls through to the table, is not found there and is refused.
    if (allow_auto && text == "auto") return std::nullopt;
    if (const auto depth = ValueOf(text, kDepths)) return *depth;
    BadValue("--depth", text, allow_auto ? "expected auto, 8, 16 or 32" : "expected 8, 16 or 32");
}

double ParseFps(std::string_view text) {
    const auto fps = ParseReal(text);
    // Both limits are themselves accepted, and the message prints them from the same constants.
    if (!fps || *fps < kMinFps || *fps > kMaxFps) {
        BadValue("--fps", text,
                 "expected frames per second from " + FormatReal(kMinFps) + " to " +
                     FormatReal(kMaxFps));
    }
    return *fps;
}

IntRect ParseRegion(std::string_view text) {
    const auto parts = lumetra::Split(text, ',');
    int32_t v[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        // Testing the count inside the loop keeps parts[i] in range: "1,2,3" already fails at the
        // first pass, with the same message as a part that is no number.
        const auto n = parts.size() == 4 ? ParseInt(parts[i]) : std::nullopt;
        if (!n) BadValue("--region", text, "expected X0,Y0,X1,Y1 in whole pixels");
        v[i] = *n;
    }
    const IntRect r{v[0], v[1], v[2], v[3]};
    // Right and bottom are exclusive, so 10,0,10,5 has no width and is refused. Whether the
    // rectangle lies within the frame is left to CheckRegion, which knows the data window.
    if (r.right <= r.left || r.bottom <= r.top) {
        BadValue("--region", text, "X1 must exceed X0 and Y1 exceed Y0 (X1, Y1 are exclusive)");
    }
    return r;
}

std::pair<RationalScale, RationalScale> ParseDownsample(std::string_view text) {
    const auto parts = lumetra::Split(text, ',');
    if (parts.size() > 2) BadValue("--downsample", text, "expected N/D or N/D,N/D");
    // With a single part, front and back are the same one, so "1/2" scales both axes; "1/2,1/4"
    // gives x a half and y a quarter. The braces evaluate x first, so its error is the one
    // reported when both are wrong.
    return {ParseFraction(text, parts.front()), ParseFraction(text, parts.back())};
}
