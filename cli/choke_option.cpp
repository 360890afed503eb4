// The --choke argument: one value, or keyframes VALUE@FRAME,... in real units.
#include "cli/choke_option.h"

#include <algorithm>
#include <string>

#include "cli/errors.h"
#include "cli/numbers.h"
#include "effect/parameters.h"
#include "lumetra/split.h"

namespace {

// Turns the text of --choke into a ChokeSetting and hands it to a host instance. Text without an
// '@' is a single constant; otherwise every comma-separated piece must be a VALUE@FRAME key.
// Constants and keys pass through the same range check, against these limits: the effect's
// fixed-point bounds converted to real units.
const double kChokeMin = kChokeValidMin * kFixedToReal;
const double kChokeMax = kChokeValidMax * kFixedToReal;

[[noreturn]] void Refuse(std::string_view text, const std::string& why) {
    throw UsageError(Join({"--choke '", text, "': ", why}));
}

// `whole` is the full argument, quoted in the error; `text` is the piece converted. Both ends of
// the range are accepted.
double ChokeValue(std::string_view whole, std::string_view text) {
    const auto value = ParseReal(text);
    if (!value) Refuse(whole, Join({"'", text, "' is not a finite number"}));
    if (*value < kChokeMin || *value > kChokeMax) {
        Refuse(whole, Join({text, " lies outside ", FormatReal(kChokeMin), " to ",
                            FormatReal(kChokeMax)}));
    }
    return *value;
}

lumetra::Keyframe ParseKey(std::string_view whole, std::string_view key) {
    const size_t at = key.find('@');
    if (at == std::string_view::npos)
        Refuse(whole, Join({"expected VALUE@FRAME, got '", key, "'"}));
    const auto frame = ParseReal(key.substr(at + 1));
    if (!frame) Refuse(whole, Join({"'", key.substr(at + 1), "' is not a frame number"}));
    // The frame was parsed first, so a key with both halves wrong is reported for its frame.
    return {*frame, ChokeValue(whole, key.substr(0, at))};
}

}  // namespace

ChokeSetting ParseChoke(std::string_view text) {
    ChokeSetting choke;
    if (text.find('@') == std::string_view::npos) {
        choke.constant = ChokeValue(text, text);
        return choke;
    }
    for (std::string_view key : lumetra::Split(text, ',')) {
        choke.keys.push_back(ParseKey(text, key));
    }
    std::sort(choke.keys.begin(), choke.keys.end(),
              [](const auto& a, const auto& b) { return a.frame < b.frame; });
    // Relies on the sort: keys at 10, 0, 10 become 0, 10, 10, which puts the duplicates side by
    // side.
    const auto twice =
        std::adjacent_find(choke.keys.begin(), choke.keys.end(),
                           [](const auto& a, const auto& b) { return a.frame == b.frame; });
    if (twice != choke.keys.end()) Refuse(text, "two keys at frame " + FormatReal(twice->frame));
    return choke;
}

void ApplyChoke(lumetra::Instance& instance, const ChokeSetting& choke) {
    if (choke.keys.empty()) {
        instance.set_constant(PARAM_CHOKE, choke.constant);
    } else {
        instance.set_keyframes(PARAM_CHOKE, choke.keys);
    }
}
