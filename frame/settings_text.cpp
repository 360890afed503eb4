// A frame's settings in their argument forms.
#include "frame/settings_text.h"

#include <string>

#include "common/errors.h"
#include "common/numbers.h"
#include "host/codes.h"
#include "lumetra/split.h"

namespace {

RationalScale ParseFraction(std::string_view whole, std::string_view text) {
    const auto parts = lumetra::Split(text, '/');
    const auto num = parts.size() == 2 ? ParseInt(parts[0]) : std::nullopt;
    const auto den = parts.size() == 2 ? ParseInt(parts[1]) : std::nullopt;
    if (!num || !den) BadValue("--downsample", whole, "expected N/D or N/D,N/D");
    if (*num < 1 || *den < *num || *den > int64_t(lumetra::kMaxDownsampleDen)) {
        BadValue(
            "--downsample", whole,
            "each factor N/D needs 1 <= N <= D <= " + std::to_string(lumetra::kMaxDownsampleDen));
    }
    return {*num, uint32_t(*den)};
}

}  // namespace

lumetra::Edge ParseEdge(std::string_view text) {
    if (text == "repeat") return lumetra::Edge::Repeat;
    if (text == "transparent") return lumetra::Edge::Transparent;
    BadValue("--edge", text, "expected repeat or transparent");
}

int32_t ParseView(std::string_view text) {
    if (text == "final") return VIEW_FINAL_OUTPUT;
    if (text == "matte") return VIEW_MATTE;
    BadValue("--view", text, "expected final or matte");
}

IntRect ParseRegion(std::string_view text) {
    const auto parts = lumetra::Split(text, ',');
    int32_t v[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        const auto n = parts.size() == 4 ? ParseInt(parts[i]) : std::nullopt;
        if (!n) BadValue("--region", text, "expected X0,Y0,X1,Y1 in whole pixels");
        v[i] = *n;
    }
    const IntRect r{v[0], v[1], v[2], v[3]};
    if (r.right <= r.left || r.bottom <= r.top) {
        BadValue("--region", text, "X1 must exceed X0 and Y1 exceed Y0 (X1, Y1 are exclusive)");
    }
    return r;
}

std::pair<RationalScale, RationalScale> ParseDownsample(std::string_view text) {
    const auto parts = lumetra::Split(text, ',');
    if (parts.size() > 2) BadValue("--downsample", text, "expected N/D or N/D,N/D");
    return {ParseFraction(text, parts.front()), ParseFraction(text, parts.back())};
}
