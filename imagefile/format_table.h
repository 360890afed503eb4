// Each image format's alpha convention and what its reader and writer do with it,
// in one table: the only place the command decides straight or premultiplied.
#pragma once

#include <string_view>

enum class AlphaConvention { Straight, Premultiplied };

struct FormatTraits {
    std::string_view name;  // OpenImageIO's name of the format
    // What the reader hands over, asked for straight alpha, when the file itself
    // does not say so (oiio:UnassociatedAlpha): readers that honour the request
    // and say so (PNG, TIFF, Targa, HEIF) hand premultiplied color only when the
    // file says it is.
    AlphaConvention read;
    // What the writer stores. TIFF stores either; it keeps the input's.
    AlphaConvention write;
    bool write_either = false;
    // The writer would store half or float samples in 8 bits; 16 keeps what can be kept.
    bool sixteen_bit_ceiling = false;
    // Why files of this format are not written, or empty.
    std::string_view unwritable;
    // Written from a file of its own format, the file's layout is kept: its bits a
    // sample, byte order and channels (DPX plates are delivered at a fixed one).
    bool keeps_layout = false;
    // Why the Final view, whose matte is its alpha, is not written to this format,
    // or empty.
    std::string_view final_view_refused;
    // The file names its channels itself: a channel is gray only where named so.
    bool names_channels = false;
};

// The traits of a format by OpenImageIO's name; OpenImageIO's own convention,
// premultiplied, for a format not listed.
const FormatTraits& TraitsOf(std::string_view format_name);

// Whether every image of a file of this format is a picture of its own, rendered
// alike: GIF's frames and ICO's sizes. Other formats' further images (OpenEXR parts,
// TIFF pages) pass through as they are.
bool RendersEveryImage(std::string_view format_name);
