// The encoder's speed/size setting of OUT's format.
#include "imagefile/compression.h"

#include <algorithm>
#include <vector>

#include "common/errors.h"
#include "common/numbers.h"
#include "lumetra/lumetra.h"

namespace {

// Formats whose encoders have a setting, as OpenImageIO takes it: a method by name
// in "compression" (some with ":QUALITY"), or PNG's zlib level 0 to 9.
struct Setting {
    const char* format;
    std::vector<std::string> methods;
    std::vector<std::string> with_quality;
    const char* level_attribute = nullptr;  // an integer setting instead of methods
    // Where the reader puts the quality of a method that has one: the writer takes
    // it only after the method's name.
    const char* quality_attribute = nullptr;
};

const Setting kSettings[] = {
    {"openexr",
     {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"},
     {"dwaa", "dwab"},
     nullptr,
     "openexr:dwaCompressionLevel"},
    {"tiff", {"none", "lzw", "zip", "packbits"}, {}},
    {"png", {}, {}, "png:compressionLevel"},
};
constexpr int kMostZlibLevel = 9;

const Setting* SettingOf(const std::string& format) {
    for (const Setting& s : kSettings) {
        if (format == s.format) return &s;
    }
    return nullptr;
}

bool Has(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Choices(const Setting& s) {
    if (s.level_attribute) return "a zlib level, 0 (none) to 9 (smallest)";
    std::string text;
    for (const std::string& m : s.methods) {
        text += (text.empty() ? "" : ", ") + m + (Has(s.with_quality, m) ? "[:QUALITY]" : "");
    }
    return text;
}

bool Valid(const Setting& s, std::string_view text) {
    if (s.level_attribute) {
        const auto level = ParseInt(text);
        return level && *level >= 0 && *level <= kMostZlibLevel;
    }
    const auto parts = lumetra::Split(text, ':');
    if (parts.size() == 1) return Has(s.methods, parts[0]);
    const auto quality = parts.size() == 2 ? ParseReal(parts[1]) : std::nullopt;
    return Has(s.with_quality, parts[0]) && quality && *quality > 0;
}

}  // namespace

void CheckCompression(const std::string& format, const std::string& text) {
    const Setting* s = SettingOf(format);
    if (!s) {
        throw UsageError(Join({"--compression '", text, "': ", format,
                               " files have no compression setting to choose"}));
    }
    if (!Valid(*s, text)) {
        throw UsageError(
            Join({"--compression '", text, "': for ", format, " files, expected ", Choices(*s)}));
    }
}

void ApplyCompression(OIIO::ImageSpec& header, const std::string& format,
                      const std::string& chosen) {
    const Setting* s = SettingOf(format);
    if (!s) return;  // whatever the header holds is the writer's to read
    std::string kept = header.get_string_attribute("compression");
    header.erase_attribute("compression");
    if (s->quality_attribute) {
        const OIIO::ParamValue* quality = header.find_attribute(s->quality_attribute);
        if (quality && Has(s->with_quality, kept)) kept += ":" + FormatReal(quality->get_float());
        header.erase_attribute(s->quality_attribute);
    }
    if (s->level_attribute) {
        if (!chosen.empty()) header.attribute(s->level_attribute, *ParseInt(chosen));
        return;
    }
    if (!chosen.empty()) {
        header.attribute("compression", chosen);
    } else if (Valid(*s, kept)) {
        header.attribute("compression", kept);
    }
}
