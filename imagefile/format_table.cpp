// The formats OpenImageIO 2.4 reads and writes, as their readers and writers
// behave (checked with a 50 % alpha pixel through each) and as each format's
// documentation says its color is stored.
#include "imagefile/format_table.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr auto S = AlphaConvention::Straight;
constexpr auto P = AlphaConvention::Premultiplied;

constexpr FormatTraits kFormats[] = {
    {"png", P, S, false, true, {}},
    {"tiff", P, S, true, false, {}},
    {"targa", P, S, false, false, {}},
    {"heif", P, S, false, false, {}},
    // Readers and writers that pass the samples as they are: straight formats.
    {"bmp", S, S, false, false, {}},
    {"sgi", S, S, false, false, {}},
    {"ico", S, S, false, false, {}},
    // The Matte view is opaque: only the palette's rounding of its grays is lost.
    {"gif",
     S,
     S,
     false,
     false,
     {},
     false,
     "OpenImageIO 2.4's GIF writer stores no transparent index, so the matte would be lost"},
    {"dpx", S, S, false, false, {}, true},
    {"psd", S, S, false, false, {}},
    {"dds", S, S, false, false, {}},
    {"pnm", S, S, false, true, {}},
    // The reader honours the request silently; the writer picks a JP2 box or a bare
    // codestream from the name it opens, which is OUT's own.
    {"jpeg2000", S, S, false, false, {}},
    // The reader premultiplies whatever it is asked; the writer divides in linear
    // light, so straight color under partial alpha comes out brighter.
    {"webp", P, P, false, false,
     "OpenImageIO 2.4's WebP writer changes the color under partial alpha"},
    // Premultiplied formats, samples passed as they are.
    {"openexr", P, P, false, false, {}, false, {}, true},
    {"iff", P, P, false, false, {}},
    {"rla", P, P, false, false, {}},
    {"softimage", P, P, false, false, {}},
};

constexpr FormatTraits kUnlisted{"", P, P, false, false, {}};

}  // namespace

bool RendersEveryImage(std::string_view format_name) {
    return format_name == "gif" || format_name == "ico";
}

const FormatTraits& TraitsOf(std::string_view format_name) {
    const auto it = std::find_if(std::begin(kFormats), std::end(kFormats),
                                 [&](const FormatTraits& f) { return f.name == format_name; });
    return it == std::end(kFormats) ? kUnlisted : *it;
}
