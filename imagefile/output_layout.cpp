// The layout of an output file.
#include "imagefile/output_layout.h"

#include <algorithm>
#include <utility>

#include "common/errors.h"
#include "common/library_output.h"
#include "imagefile/sample_types.h"

namespace {

// Settles what an output file holds: its channels and where the host's land among them, the window
// of pixels it stores, and the header that declares them. The header is built from the channel
// list and map worked out first, and takes its size and position from the image it is given. A
// channel's source of -1 marks the alpha that no file channel supplies, while a map entry of -1
// means a role has no output channel, and the two must not be mixed up in lookups. Extra channels
// left out and pixels cropped away are told in a Note; a window with no pixels left is a Failure.
int IndexOf(const std::vector<OutChannel>& channels, int source) {
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].source == source) return int(i);
    }
    return -1;
}

// What the header says of the pixels, made true of the output's: a fingerprint or an
// average of the input's pixels is not the render's, and a proxy's pixels are wider
// or taller, fewer to the inch, as many as its size.
void DescribeRenderedPixels(OIIO::ImageSpec& layout, const RenderedFrame& frame) {
    for (const char* name : {"oiio:SHA-1", "oiio:AverageColor", "oiio:ConstantColor"}) {
        layout.erase_attribute(name);
    }
    const double x = RationalValue(frame.downsample_x), y = RationalValue(frame.downsample_y);
    const auto scale = [&](const char* name, double by) {
        // Matches only a value stored as a float, and a missing one is not added.
        if (const OIIO::ParamValue* v = layout.find_attribute(name, OIIO::TypeFloat)) {
            layout.attribute(name, float(v->get_float() * by));
        }
    };
    // With x at 1/2 and y at 1, an aspect of 1 becomes 1 / 0.5 = 2, and an XResolution of 300
    // becomes 150 while YResolution stays.
    scale("PixelAspectRatio", y / x);
    scale("XResolution", x);
    scale("YResolution", y);
    for (const auto& [name, size] : {std::pair{"Exif:PixelXDimension", layout.width},
                                     std::pair{"Exif:PixelYDimension", layout.height}}) {
        if (layout.find_attribute(name)) layout.attribute(name, size);
    }
}

// For a format of one sample type: the channels' own where they share one, float
// where it holds each of them (half beside float). Beside 32-bit integers, which
// float would round, the types are left for the writer to refuse.
void OneSampleType(OIIO::ImageSpec& layout) {
    bool one = true, in_float = true;
    for (int c = 0; c < layout.nchannels; ++c) {
        one &= layout.channelformat(c) == layout.channelformat(0);
        in_float &= FloatHolds(layout.channelformat(c));
    }
    // Half beside float goes on and becomes float. A type float cannot hold is left alone when the
    // channels differ, but is kept as the single type when they all share it.
    if (!one && !in_float) return;
    layout.format = one ? layout.channelformat(0) : OIIO::TypeDesc::FLOAT;
    // With this list empty, OpenImageIO takes `format` as the type of every channel.
    layout.channelformats.clear();
}

}  // namespace

// The trait counts only when input and output are the same format; a conversion from another
// format never keeps the layout.
bool KeepsLayout(const SourceImage& source, const OutputFormat& format) {
    return TraitsOf(format.name).keeps_layout && source.format == format.name;
}

OutLayout ChannelsFor(const SourceImage& source, const OutputFormat& format, bool full_size,
                      bool opaque, bool matte_view, const std::string& path) {
    const ChannelMap& m = source.roles.map;
    const auto& names = source.header.channelnames;
    OutLayout out;
    const bool all = format.any_channels && full_size;
    std::vector<int> order;
    if (all) {
        for (int c = 0; c < source.header.nchannels; ++c) order.push_back(c);
    } else {
        for (int c : {m.red, m.green, m.blue, m.alpha}) {
            // One channel may serve several roles: a gray file with red, green and blue all at 0
            // gives the order {0}, not three copies. Roles the file lacks are below 0 and skipped.
            if (c >= 0 && std::find(order.begin(), order.end(), c) == order.end()) {
                order.push_back(c);
            }
        }
    }
    std::string dropped;
    for (int c = 0; c < source.header.nchannels; ++c) {
        if (std::find(order.begin(), order.end(), c) == order.end()) {
            dropped += (dropped.empty() ? "" : ", ") + names[c];
        }
    }
    if (!dropped.empty()) {
        Note(path + ": " +
             (full_size ? format.name + " holds only the color and alpha"
                        : std::string("a proxy carries only the color and alpha")) +
             "; not written: " + dropped);
    }
    for (int c : order) {
        if (c == m.alpha && !format.alpha) continue;
        out.channels.push_back({names[c], c});
    }
    // `opaque` matters only for a file without alpha: one that has alpha keeps it whenever the
    // format can hold it.
    const bool added_alpha = format.alpha && !(opaque && KeepsLayout(source, format));
    if (m.alpha < 0 && added_alpha) out.channels.push_back({source.roles.alpha, -1});
    // A role below 0 must not reach IndexOf, which would take it for the added alpha's source of
    // -1. For an R, G, B file given an alpha, the added channel is at 3, and only the alpha role
    // below may look for it by -1.
    const auto at = [&](int c) { return c < 0 ? -1 : IndexOf(out.channels, c); };
    const int alpha = !format.alpha ? -1 : m.alpha < 0 ? IndexOf(out.channels, -1) : at(m.alpha);
    out.map = {at(m.red), at(m.green), at(m.blue), alpha};
    // The host's gray arrives as red, so red alone is mapped, to the alpha channel's place.
    if (source.roles.matte_alone() && matte_view) out.map = {alpha, -1, -1, -1};
    return out;
}

IntRect WrittenWindow(const OutputFormat& format, const IntRect& frame, const IntRect& display,
                      bool region, const std::string& path) {
    if (format.origin && (format.negative_origin || (frame.left >= 0 && frame.top >= 0))) {
        return frame;
    }
    IntRect window = frame;
    // A frame spanning columns -10 to 90 is stored as 0 to 90, losing ten columns. Without an
    // origin, a region keeps its own window, so it is not reported as cropped.
    if (format.origin) {
        window.left = std::max(frame.left, 0);
        window.top = std::max(frame.top, 0);
    } else if (!region) {
        window = display;
    }
    const bool cropped = frame.left < window.left || frame.top < window.top ||
                         frame.right > window.right || frame.bottom > window.bottom;
    if (cropped) {
        Note(path + ": " + format.name + " cannot place pixels " +
             (format.origin ? "left of or above 0,0" : "outside the picture") +
             "; the output is cropped to what it can place");
    }
    // Reached, for instance, by a frame wholly left of 0 in a format without negative positions:
    // left becomes 0 while right stays at or below it.
    if (window.right <= window.left || window.bottom <= window.top) {
        throw Failure(path + ": " + format.name + " cannot place any pixel of this frame");
    }
    return window;
}

OIIO::ImageSpec HeaderFor(const RenderedFrame& frame, const OutLayout& out,
                          const lumetra::Image& image, const OutputFormat& format,
                          AlphaConvention alpha) {
    const OIIO::ImageSpec& source = frame.source->header;
    OIIO::ImageSpec layout = source;
    layout.width = image.width();
    layout.height = image.height();
    layout.x = format.origin ? image.x : 0;
    layout.y = format.origin ? image.y : 0;
    layout.z = layout.full_z = 0;
    layout.depth = layout.full_depth = 1;
    layout.full_x = format.origin ? lumetra::ProxyStart(source.full_x, frame.downsample_x) : 0;
    layout.full_y = format.origin ? lumetra::ProxyStart(source.full_y, frame.downsample_y) : 0;
    layout.full_width = lumetra::ProxySize(source.full_width, frame.downsample_x);
    layout.full_height = lumetra::ProxySize(source.full_height, frame.downsample_y);
    // A tile size of 0 makes this a scanline file in OpenImageIO, even where the input was tiled.
    layout.tile_width = layout.tile_height = layout.tile_depth = 0;
    layout.nchannels = int(out.channels.size());
    layout.channelnames.clear();
    layout.channelformats.clear();
    for (const OutChannel& c : out.channels) {
        layout.channelnames.push_back(c.name);
        // An empty list means the source has one type for all its channels, and it stays empty
        // here. Otherwise it needs one entry per output channel, and the added alpha takes the
        // source's overall type.
        if (!source.channelformats.empty()) {
            layout.channelformats.push_back(c.source >= 0 ? source.channelformats[c.source]
                                                          : source.format);
        }
    }
    layout.alpha_channel = out.map.alpha;
    layout.z_channel = IndexOf(out.channels, source.z_channel);
    // A source without a depth channel has -1 here, which the lookup above would match to the
    // added alpha.
    if (source.z_channel < 0) layout.z_channel = -1;
    // Facts about the source file's encoding, not about the picture: OpenImageIO
    // has turned a CMYK file's color into RGB. Its bits and byte order stay where
    // OUT's format keeps the layout.
    for (const char* name : {"oiio:UnassociatedAlpha", "tiff:UnassociatedAlpha",
                             "tiff:PhotometricInterpretation", "tiff:ColorSpace"}) {
        layout.erase_attribute(name);
    }
    if (!KeepsLayout(*frame.source, format)) {
        for (const char* name : {"oiio:BitsPerSample", "oiio:Endian"}) layout.erase_attribute(name);
    }
    if (layout.get_string_attribute("oiio:ColorSpace") == "color separated") {
        layout.erase_attribute("oiio:ColorSpace");
    }
    // Needs the output's width and height, already set above. The alpha attribute is set after the
    // input's own was erased, or it would be lost.
    DescribeRenderedPixels(layout, frame);
    if (alpha == AlphaConvention::Straight) layout.attribute("oiio:UnassociatedAlpha", 1);
    if (!format.channel_types) OneSampleType(layout);
    // Comes after the types are merged, since that may set `format`: half beside float becomes
    // float there and UINT16 here.
    if (TraitsOf(format.name).sixteen_bit_ceiling && layout.format != OIIO::TypeDesc::UINT8) {
        layout.format = OIIO::TypeDesc::UINT16;
    }
    return layout;
}
