// Channel roles by name. OpenImageIO names most files' channels R, G, B, A; OpenEXR
// files name their own, as the tool that wrote them spells them, layers prefixed; a
// CMYK file with alpha comes as ink0..ink4, which is not color.
#include "imagefile/channel_roles.h"

#include <OpenImageIO/ustring.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/errors.h"
#include "imagefile/format_table.h"

namespace {

// A role's spellings, lower case: the short first.
using Spellings = std::vector<std::string>;
const Spellings kRed{"r", "red"}, kGreen{"g", "green"}, kBlue{"b", "blue"}, kAlpha{"a", "alpha"},
    kGray{"y"};

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The channel `prefix` + one of the spellings, in any case.
int Find(const OIIO::ImageSpec& layout, const std::string& prefix, const Spellings& role) {
    const auto& names = layout.channelnames;
    for (int c = 0; c < std::min(layout.nchannels, int(names.size())); ++c) {
        const std::string& name = names[c];
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string base = Lower(name.substr(prefix.size()));
        if (std::find(role.begin(), role.end(), base) != role.end()) return c;
    }
    return -1;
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
    if (const int a = Find(layout, prefix, kAlpha); a >= 0) return a;
    if (!prefix.empty() || layout.alpha_channel < 0) return -1;
    if (layout.alpha_channel >= layout.nchannels) {
        throw Failure(
            Join({path, ": the file names channel ", std::to_string(layout.alpha_channel + 1),
                  " as alpha but has ", std::to_string(layout.nchannels), " channels (",
                  NameList(layout), ")"}));
    }
    return layout.alpha_channel;
}

// Alpha spelled as the channel `c` is: A after R or Y, a after r, alpha after red,
// Alpha after Red, ALPHA after RED.
std::string AlphaLike(const OIIO::ImageSpec& layout, const std::string& prefix, int c) {
    const std::string base = layout.channelnames[c].substr(prefix.size());
    const bool upper = std::isupper(static_cast<unsigned char>(base[0]));
    if (base.size() == 1) return prefix + (upper ? "A" : "a");
    const bool all_upper = std::isupper(static_cast<unsigned char>(base.back()));
    return prefix + (all_upper ? "ALPHA" : upper ? "Alpha" : "alpha");
}

ChannelRoles Roles(const OIIO::ImageSpec& layout, const std::string& prefix, ChannelMap map) {
    return {map, prefix, map.red >= 0 ? AlphaLike(layout, prefix, map.red) : ""};
}

// 2 for colour and alpha, 1 for colour, 0 for a matte alone.
int Rank(const ChannelRoles& roles) {
    return roles.matte_alone() ? 0 : roles.map.alpha >= 0 ? 2 : 1;
}

std::vector<std::string> Strings(const OIIO::ParamValue* value) {
    std::vector<std::string> strings;
    if (!value || value->type().basetype != OIIO::TypeDesc::STRING) return strings;
    const auto* text = static_cast<const OIIO::ustring*>(value->data());
    const int count = value->nvalues() * int(value->type().numelements());
    for (int i = 0; i < count; ++i) strings.push_back(text[i].string());
    return strings;
}

// The views beside the first whose colour or alpha channels a multiView layout holds:
// `view`.R, layer.`view`.A.
std::vector<std::string> OtherViews(const OIIO::ImageSpec& layout) {
    std::vector<std::string> views = Strings(layout.find_attribute("multiView"));
    std::vector<std::string> others;
    for (size_t v = 1; v < views.size(); ++v) {
        const std::string tail = "." + views[v] + ".";
        for (const std::string& prefix : Prefixes(layout)) {
            const bool in_view =
                prefix == views[v] + "." ||
                (prefix.size() > tail.size() &&
                 prefix.compare(prefix.size() - tail.size(), tail.size(), tail) == 0);
            const bool holds = Find(layout, prefix, kRed) >= 0 || Find(layout, prefix, kAlpha) >= 0;
            if (in_view && holds) {
                others.push_back(views[v]);
                break;
            }
        }
    }
    return others;
}

[[noreturn]] void NothingToWorkOn(const OIIO::ImageSpec& layout, const std::string& path) {
    const bool separated = layout.get_int_attribute("tiff:PhotometricInterpretation", 2) == 5;
    throw Failure(
        Join({path, ": channels ", NameList(layout), " hold no R, G, B, Y or A to work on",
              separated ? " (CMYK with extra channels is not converted: convert the "
                          "file to RGB first)"
                        : ""}));
}

[[noreturn]] void Stereo(const std::string& path, const std::vector<std::string>& views) {
    std::string list;
    for (const std::string& v : views) list += (list.empty() ? "" : ", ") + v;
    throw Failure(Join({path, ": the views ", list,
                        " share one part, where they are not choked alike; give each view a "
                        "part of its own (exrmultipart -convert) or a file of its own"}));
}

}  // namespace

std::optional<ChannelRoles> FindRoles(const OIIO::ImageSpec& layout, bool names_channels,
                                      const std::string& path) {
    for (const std::string& prefix : Prefixes(layout)) {
        const int r = Find(layout, prefix, kRed), g = Find(layout, prefix, kGreen),
                  b = Find(layout, prefix, kBlue);
        if (r >= 0 && g >= 0 && b >= 0) {
            return Roles(layout, prefix, {r, g, b, AlphaFor(layout, prefix, path)});
        }
    }
    int y = Find(layout, "", kGray);
    if (y < 0 && !names_channels && layout.nchannels <= 2) y = 0;
    if (y >= 0) {
        int a = AlphaFor(layout, "", path);
        if (a < 0 && !names_channels && layout.nchannels == 2) a = 1 - y;
        if (a != y) return Roles(layout, "", {y, y, y, a});
    }
    for (const std::string& prefix : Prefixes(layout)) {
        if (const int a = AlphaFor(layout, prefix, path); a >= 0) {
            return Roles(layout, prefix, {-1, -1, -1, a});
        }
    }
    return std::nullopt;
}

std::vector<int> PicturesOf(OIIO::ImageInput& in, const std::string& format,
                            const std::string& path) {
    const bool names = TraitsOf(format).names_channels;
    // For each view ("" for parts no view tags), its best part and that part's rank.
    struct Best {
        std::string view;
        int subimage, rank;
    };
    std::vector<Best> best;
    int images = 0;
    for (; in.seek_subimage(images, 0); ++images) {
        const OIIO::ImageSpec& layout = in.spec();
        if (!OtherViews(layout).empty()) {
            Stereo(path, Strings(layout.find_attribute("multiView")));
        }
        if (RendersEveryImage(format)) continue;
        const std::optional<ChannelRoles> roles = FindRoles(layout, names, path);
        if (!roles) continue;
        const std::string view = layout.get_string_attribute("view");
        const auto it =
            std::find_if(best.begin(), best.end(), [&](const Best& b) { return b.view == view; });
        if (it == best.end()) {
            best.push_back({view, images, Rank(*roles)});
        } else if (Rank(*roles) > it->rank) {
            *it = {view, images, Rank(*roles)};
        }
        if (!names) break;  // pages of a file that names no channels: the first
    }
    std::vector<int> pictures;
    if (RendersEveryImage(format)) {
        for (int sub = 0; sub < images; ++sub) pictures.push_back(sub);
    }
    // Parts tagged by view are the pictures; parts without a tag beside them are carried.
    const bool tagged =
        std::any_of(best.begin(), best.end(), [](const Best& b) { return !b.view.empty(); });
    for (const Best& b : best) {
        if (!tagged || !b.view.empty()) pictures.push_back(b.subimage);
    }
    std::sort(pictures.begin(), pictures.end());
    if (pictures.empty()) {
        in.seek_subimage(0, 0);
        NothingToWorkOn(in.spec(), path);
    }
    in.seek_subimage(pictures.front(), 0);
    return pictures;
}

ChannelRoles RolesOf(const OIIO::ImageSpec& layout, const std::string& format,
                     const std::string& path) {
    const std::optional<ChannelRoles> roles =
        FindRoles(layout, TraitsOf(format).names_channels, path);
    if (!roles) NothingToWorkOn(layout, path);
    return *roles;
}
