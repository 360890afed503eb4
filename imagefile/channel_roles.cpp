// Channel roles by name. OpenImageIO names most files' channels R, G, B, A; OpenEXR
// layers prefix them; a CMYK file with alpha comes as ink0..ink4, which is not color.
#include "imagefile/channel_roles.h"

#include <algorithm>
#include <vector>

#include "common/errors.h"

namespace {

int Find(const OIIO::ImageSpec& layout, const std::string& name) {
    const auto& names = layout.channelnames;
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() || int(it - names.begin()) >= layout.nchannels
               ? -1
               : int(it - names.begin());
}

// The layer prefixes in channel order, the unprefixed channels first.
std::vector<std::string> Prefixes(const OIIO::ImageSpec& layout) {
    std::vector<std::string> prefixes{""};
    for (const std::string& name : layout.channelnames) {
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string prefix = name.substr(0, dot + 1);
        if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) {
            prefixes.push_back(prefix);
        }
    }
    return prefixes;
}

std::string NameList(const OIIO::ImageSpec& layout) {
    std::string list;
    for (const std::string& name : layout.channelnames) list += (list.empty() ? "" : ", ") + name;
    return list;
}

// Alpha beside the color: by name, else the file's own alpha channel when unprefixed.
int AlphaFor(const OIIO::ImageSpec& layout, const std::string& prefix, const std::string& path) {
    if (const int a = Find(layout, prefix + "A"); a >= 0) return a;
    if (!prefix.empty() || layout.alpha_channel < 0) return -1;
    if (layout.alpha_channel >= layout.nchannels) {
        throw Failure(
            Join({path, ": the file names channel ", std::to_string(layout.alpha_channel + 1),
                  " as alpha but has ", std::to_string(layout.nchannels), " channels (",
                  NameList(layout), ")"}));
    }
    return layout.alpha_channel;
}

}  // namespace

ChannelRoles RolesOf(const OIIO::ImageSpec& layout, const std::string& path) {
    for (const std::string& prefix : Prefixes(layout)) {
        const int r = Find(layout, prefix + "R"), g = Find(layout, prefix + "G"),
                  b = Find(layout, prefix + "B");
        if (r >= 0 && g >= 0 && b >= 0) return {{r, g, b, AlphaFor(layout, prefix, path)}, prefix};
    }
    int y = Find(layout, "Y");
    if (y < 0 && layout.nchannels <= 2) y = 0;
    if (y >= 0) {
        int a = AlphaFor(layout, "", path);
        if (a < 0 && layout.nchannels == 2) a = 1 - y;
        if (a != y) return {{y, y, y, a}, ""};
    }
    const bool separated = layout.get_int_attribute("tiff:PhotometricInterpretation", 2) == 5;
    throw Failure(Join({path, ": channels ", NameList(layout), " hold no R, G, B or Y to work on",
                        separated ? " (CMYK with extra channels is not converted: convert the "
                                    "file to RGB first)"
                                  : ""}));
}
