// A frame's settings as JSON members.
#include "frame/settings_json.h"

#include <string>
#include <vector>

#include "frame/settings_text.h"

namespace {

std::string Choke(const ChokeSetting& choke) {
    // Keys win over the constant: once there is one key, the constant is not written, so a reader
    // finds either "value" or "keys". Keys keep the order they are stored in.
    if (choke.keys.empty()) return JsonObject({{"value", JsonNumber(choke.constant)}});
    std::vector<std::string> keys;
    for (const lumetra::Keyframe& key : choke.keys) {
        keys.push_back(
            JsonObject({{"frame", JsonNumber(key.frame)}, {"value", JsonNumber(key.value)}}));
    }
    return JsonObject({{"keys", JsonArray(keys)}});
}

std::string Scale(RationalScale scale) {
    // The two whole numbers keep the ratio exact: a third is written as [1, 3], where a decimal
    // would be rounded.
    return JsonArray({std::to_string(scale.num), std::to_string(scale.den)});
}

std::string Region(const std::optional<IntRect>& region) {
    if (!region) return "null";
    return JsonArray({std::to_string(region->left), std::to_string(region->top),
                      std::to_string(region->right), std::to_string(region->bottom)});
}

}  // namespace

JsonMembers SettingsMembers(const FrameSettings& s) {
    // Each member's value is finished JSON text, which is why words pass through JsonString while
    // the depth, a plain number, does not. That number is the enumerator's own value, so
    // renumbering lumetra::Depth would change the output.
    return {
        {"choke", Choke(s.choke)},
        {"view", JsonString(ViewText(s.view))},
        {"edge", JsonString(EdgeText(s.edge))},
        {"fill_colour", JsonBool(s.fill_colour)},
        {"downsample", JsonObject({{"x", Scale(s.downsample_x)}, {"y", Scale(s.downsample_y)}})},
        {"region", Region(s.region)},
        {"fps", JsonNumber(s.fps)},
        {"depth", s.depth ? std::to_string(int(*s.depth)) : "null"},
    };
}
