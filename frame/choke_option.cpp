// The --choke argument: one value, or keyframes VALUE@FRAME,... in real units.
#include "frame/choke_option.h"

#include <algorithm>
#include <string>

#include "common/errors.h"
#include "common/numbers.h"
#include "host/codes.h"
#include "lumetra/lumetra.h"

namespace {

// Does not return, so callers may use a parsed value right after the test that calls this.
[[noreturn]] void Refuse(std::string_view text, const std::string& why) {
    throw UsageError(Join({"--choke '", text, "': ", why}));
}

// `whole` is the full argument, quoted in the message; `text` is the part to parse.
double ChokeValue(std::string_view whole, std::string_view text) {
    const auto value = ParseReal(text);
    if (!value) Refuse(whole, Join({"'", text, "' is not a finite number"}));
    return *value;
}

// Splits at the first '@': "2.5@10" gives frame 10 and value 2.5. The frame is parsed first, so it
// is the one named when both halves are bad.
lumetra::Keyframe ParseKey(std::string_view whole, std::string_view key) {
    const size_t at = key.find('@');
    if (at == std::string_view::npos)
        Refuse(whole, Join({"expected VALUE@FRAME, got '", key, "'"}));
    const auto frame = ParseReal(key.substr(at + 1));
    if (!frame) Refuse(whole, Join({"'", key.substr(at + 1), "' is not a frame number"}));
    return {*frame, ChokeValue(whole, key.substr(0, at))};
}

// The range is the loaded effect's: a newer one may declare another.
void CheckRange(const ChokeSetting& choke, const lumetra::ParamInfo& param) {
    // Both bounds are allowed. Asking for "inside" rather than "outside" refuses a NaN too, which
    // fails either comparison.
    const auto check = [&](double value) {
        if (value >= param.valid_min && value <= param.valid_max) return;
        Refuse(choke.text, Join({FormatReal(value), " lies outside ", FormatReal(param.valid_min),
                                 " to ", FormatReal(param.valid_max)}));
    };
    if (choke.keys.empty()) check(choke.constant);
    for (const lumetra::Keyframe& key : choke.keys) check(key.value);
}

}  // namespace

ChokeSetting ParseChoke(std::string_view text) {
    ChokeSetting choke;
    choke.text = text;
    // One '@' anywhere makes the whole text keyframes: in "5,3@10" the part "5" is refused for
    // lacking a frame.
    if (text.find('@') == std::string_view::npos) {
        choke.constant = ChokeValue(text, text);
        return choke;
    }
    for (std::string_view key : lumetra::Split(text, ',')) {
        choke.keys.push_back(ParseKey(text, key));
    }
    // Sorting gives `keys` its promised order and brings equal frames together, the only place
    // adjacent_find sees them: "1@5,2@0,3@5" becomes frames 0, 5, 5 and is refused.
    std::sort(choke.keys.begin(), choke.keys.end(),
              [](const auto& a, const auto& b) { return a.frame < b.frame; });
    const auto twice =
        std::adjacent_find(choke.keys.begin(), choke.keys.end(),
                           [](const auto& a, const auto& b) { return a.frame == b.frame; });
    if (twice != choke.keys.end()) Refuse(text, "two keys at frame " + FormatReal(twice->frame));
    return choke;
}

void ApplyChoke(lumetra::Instance& instance, const ChokeSetting& choke) {
    // The check comes before either setter, so a refused setting leaves the instance's parameter
    // as it was.
    CheckRange(choke, lumetra::DeclaredParam(instance.params(), PARAM_CHOKE));
    if (choke.keys.empty()) {
        instance.set_constant(PARAM_CHOKE, choke.constant);
    } else {
        instance.set_keyframes(PARAM_CHOKE, choke.keys);
    }
}
