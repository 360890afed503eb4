// Image files to host images and back, through OpenImageIO. Straight or
// premultiplied is decided here, once, from the file; the host only sees straight alpha.
#include "cli/image_io.h"

#include <algorithm>
#include <vector>

#include "cli/atomic_output.h"
#include "cli/errors.h"
#include "cli/pixel_convert.h"
#include "cli/proxy_size.h"

namespace {

// Readers of these formats leave straight alpha untouched when asked, and their
// writers store it as given when told so; the others hold premultiplied color.
constexpr const char* kStraightAlphaFormats[] = {"png", "tiff", "targa"};

// Formats whose samples stop at 16-bit integers. Their writers would store a half
// or float source in 8 bits; 16 keeps what can be kept.
constexpr const char* kSixteenBitFormats[] = {"png", "pnm"};

// Readers and writers that pass scanlines through a few blocks at a time; the
// others (PNG's reader among them) hold the whole image in its samples.
constexpr const char* kStreamingReaders[] = {"openexr", "tiff", "jpeg"};
constexpr const char* kStreamingWriters[] = {"openexr", "tiff", "jpeg", "png"};

template <size_t N>
bool Listed(const std::string& name, const char* const (&names)[N]) {
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* n) { return name == n; });
}

std::string FirstLine(std::string text) {
    text.erase(std::find(text.begin(), text.end(), '\n'), text.end());
    return text.empty() ? "unknown error" : text;
}

FileType FileTypeOf(OIIO::TypeDesc format) {
    if (format == OIIO::TypeDesc::UINT8) return FileType::U8;
    if (format == OIIO::TypeDesc::UINT16) return FileType::U16;
    return FileType::Float;
}

OIIO::TypeDesc TypeDescOf(FileType type) {
    switch (type) {
        case FileType::U8:
            return OIIO::TypeDesc::UINT8;
        case FileType::U16:
            return OIIO::TypeDesc::UINT16;
        case FileType::Float:
            break;
    }
    return OIIO::TypeDesc::FLOAT;
}

lumetra::Depth DepthOf(OIIO::TypeDesc format) {
    switch (FileTypeOf(format)) {
        case FileType::U8:
            return lumetra::Depth::Eight;
        case FileType::U16:
            return lumetra::Depth::Sixteen;
        case FileType::Float:
            break;
    }
    return lumetra::Depth::Float;
}

int ChannelNamed(const OIIO::ImageSpec& layout, const char* name) {
    const auto& names = layout.channelnames;
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : int(it - names.begin());
}

// R, G and B by name; else the first three channels that are not alpha; a gray
// image feeds all three from its one color channel.
ChannelMap ChannelMapOf(const OIIO::ImageSpec& layout) {
    ChannelMap map;
    map.alpha = layout.alpha_channel;
    const int named[3] = {ChannelNamed(layout, "R"), ChannelNamed(layout, "G"),
                          ChannelNamed(layout, "B")};
    if (std::all_of(named, named + 3, [](int c) { return c >= 0; })) {
        map.red = named[0], map.green = named[1], map.blue = named[2];
        return map;
    }
    std::vector<int> colors;
    for (int c = 0; c < layout.nchannels; ++c) {
        if (c != layout.alpha_channel) colors.push_back(c);
    }
    if (colors.empty()) colors.push_back(0);
    while (colors.size() < 3) colors.push_back(colors.back());
    map.red = colors[0], map.green = colors[1], map.blue = colors[2];
    return map;
}

int ChannelsUsed(const ChannelMap& map) {
    return 1 + std::max({map.red, map.green, map.blue, map.alpha});
}

}  // namespace

namespace {

// Samples pass between the file and the host in strips of about this many bytes,
// whole multiples of 16 rows (an OpenEXR zip block) where the strip holds that many.
constexpr size_t kStripBytes = size_t(4) << 20;
constexpr int kStripAlign = 16;
// What a reader or a writer keeps on the side while a frame passes through it.
constexpr int64_t kCodecBytes = int64_t(8) << 20;

int StripRows(int width, int channels, FileType type) {
    const size_t row = std::max<size_t>(1, size_t(width) * channels * SampleBytes(type));
    const size_t rows = std::max<size_t>(1, kStripBytes / row);
    return int(std::min<size_t>(rows < kStripAlign ? rows : rows / kStripAlign * kStripAlign,
                                size_t(1) << 20));
}

int64_t HostBytes(const OIIO::ImageSpec& header, std::optional<lumetra::Depth> depth) {
    constexpr int64_t kRowAlign = 64;
    const int64_t row =
        int64_t(header.width) * lumetra::BytesPerPixel(depth.value_or(DepthOf(header.format)));
    return (row + kRowAlign - 1) / kRowAlign * kRowAlign * header.height;
}

// One strip on its way between the file and the host, in float at most, and the
// codec's own: a few blocks where it streams, else the whole image in its samples.
int64_t PassingBytes(const OIIO::ImageSpec& header, int channels, bool streams) {
    const int rows = streams ? StripRows(header.width, channels, FileType::Float) : header.height;
    return int64_t(header.width) * rows * channels * SampleBytes(FileType::Float) + kCodecBytes;
}

}  // namespace

FrameCost CostOfFrame(const std::string& path, std::optional<lumetra::Depth> depth,
                      const std::string& output_format) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) throw Failure(path + ": " + FirstLine(OIIO::geterror()));
    const OIIO::ImageSpec& header = in->spec();
    const int64_t host = HostBytes(header, depth);
    return {
        host + PassingBytes(header, header.nchannels, Listed(in->format_name(), kStreamingReaders)),
        host + PassingBytes(header, 4, Listed(output_format, kStreamingWriters))};
}

SourceImage ReadImage(const std::string& path, std::optional<lumetra::Depth> depth,
                      int64_t max_pixels, ImagePool* pool) {
    OIIO::ImageSpec hint;
    hint.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &hint);
    if (!in) throw Failure(path + ": " + FirstLine(OIIO::geterror()));
    const OIIO::ImageSpec& layout = in->spec();
    if (layout.deep) throw Failure(path + ": deep images are not supported");
    if (layout.depth > 1) throw Failure(path + ": volume images are not supported");
    const int64_t pixels = int64_t(layout.width) * layout.height;
    if (pixels > max_pixels) {
        throw Failure(path + ": " + std::to_string(layout.width) + "x" +
                      std::to_string(layout.height) + " is more than the limit of " +
                      std::to_string(max_pixels) + " pixels (--max-pixels)");
    }

    const ChannelMap map = ChannelMapOf(layout);
    const bool premultiplied =
        map.alpha >= 0 && layout.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
    // Premultiplied samples are divided in float, whatever the file holds.
    const FileType type = premultiplied ? FileType::Float : FileTypeOf(layout.format);
    const int channels = ChannelsUsed(map);
    const lumetra::Depth host = depth.value_or(DepthOf(layout.format));
    SourceImage source{pool ? TakeImage(*pool, layout.width, layout.height, host)
                            : lumetra::Image(layout.width, layout.height, host),
                       layout, map.alpha >= 0};
    source.pixels.x = layout.x;
    source.pixels.y = layout.y;

    const int rows = StripRows(layout.width, channels, type);
    std::vector<uint8_t> strip(size_t(layout.width) * rows * channels * SampleBytes(type));
    for (int y = 0; y < layout.height; y += rows) {
        const int n = std::min(rows, layout.height - y);
        if (!in->read_scanlines(0, 0, layout.y + y, layout.y + y + n, 0, 0, channels,
                                TypeDescOf(type), strip.data())) {
            throw Failure(path + ": " + FirstLine(in->geterror()));
        }
        FileToHost(strip.data(), type, channels, map, premultiplied, source.pixels, y, n);
    }
    return source;
}

OutputFormat OutputFormatOf(const std::string& path) {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        OIIO::geterror();  // clear it; the message below says what went wrong
        throw UsageError("-o '" + path + "': no image format goes with this file name");
    }
    OutputFormat format;
    format.name = out->format_name();
    format.alpha = out->supports("alpha");
    format.straight = Listed(format.name, kStraightAlphaFormats);
    format.sixteen_bit_ceiling = Listed(format.name, kSixteenBitFormats);
    format.origin = out->supports("origin");
    format.negative_origin = out->supports("negativeorigin");
    return format;
}

OIIO::ImageSpec OutputHeader(const OIIO::ImageSpec& source, const lumetra::Image& image,
                             lumetra::Fraction downsample_x, lumetra::Fraction downsample_y) {
    OIIO::ImageSpec layout = source;
    layout.width = image.width();
    layout.height = image.height();
    layout.x = image.x;
    layout.y = image.y;
    layout.z = layout.full_z = 0;
    layout.depth = layout.full_depth = 1;
    layout.full_x = ProxyStart(source.full_x, downsample_x);
    layout.full_y = ProxyStart(source.full_y, downsample_y);
    layout.full_width = ProxySize(source.full_width, downsample_x);
    layout.full_height = ProxySize(source.full_height, downsample_y);
    layout.tile_width = layout.tile_height = layout.tile_depth = 0;
    layout.nchannels = 4;
    layout.channelnames = {"R", "G", "B", "A"};
    layout.channelformats.clear();
    layout.alpha_channel = 3;
    layout.z_channel = -1;
    // Facts about the source file's encoding, not about the picture.
    layout.erase_attribute("oiio:UnassociatedAlpha");
    layout.erase_attribute("oiio:BitsPerSample");
    return layout;
}

void WriteImage(const std::string& path, const lumetra::Image& image, const OIIO::ImageSpec& header,
                const std::function<void()>& complete) {
    const OutputFormat format = OutputFormatOf(path);
    OIIO::ImageSpec layout = header;
    if (!format.alpha) {
        layout.nchannels = 3;
        layout.channelnames.resize(3);
        layout.alpha_channel = -1;
    }
    if (format.straight) layout.attribute("oiio:UnassociatedAlpha", 1);
    if (format.sixteen_bit_ceiling && layout.format != OIIO::TypeDesc::UINT8) {
        layout.format = OIIO::TypeDesc::UINT16;
    }
    const bool placeable =
        format.origin && (format.negative_origin || (layout.x >= 0 && layout.y >= 0));
    if (!placeable) {
        layout.x = layout.y = 0;
        layout.full_x = layout.full_y = 0;
    }

    // Premultiplied color is computed in float; straight samples go in the file's type.
    const FileType type = format.straight ? FileTypeOf(layout.format) : FileType::Float;
    const int rows = StripRows(image.width(), layout.nchannels, type);
    std::vector<uint8_t> strip(size_t(image.width()) * rows * layout.nchannels * SampleBytes(type));

    WriteAtomically(path, [&](const std::string& temporary) {
        auto out = OIIO::ImageOutput::create(path);
        bool written = out && out->open(temporary, layout);
        for (int y = 0; written && y < image.height(); y += rows) {
            const int n = std::min(rows, image.height() - y);
            HostToFile(image, type, layout.nchannels, !format.straight, strip.data(), y, n);
            written = out->write_scanlines(layout.y + y, layout.y + y + n, 0, TypeDescOf(type),
                                           strip.data());
        }
        if (!written || !out->close()) {
            throw Failure(path + ": " + FirstLine(out ? out->geterror() : OIIO::geterror()));
        }
        complete();
    });
}
