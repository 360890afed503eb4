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

int ChannelNamed(const OIIO::ImageSpec& spec, const char* name) {
    const auto& names = spec.channelnames;
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : int(it - names.begin());
}

// R, G and B by name; else the first three channels that are not alpha; a gray
// image feeds all three from its one color channel.
ChannelMap ChannelMapOf(const OIIO::ImageSpec& spec) {
    ChannelMap map;
    map.alpha = spec.alpha_channel;
    const int named[3] = {ChannelNamed(spec, "R"), ChannelNamed(spec, "G"),
                          ChannelNamed(spec, "B")};
    if (std::all_of(named, named + 3, [](int c) { return c >= 0; })) {
        map.red = named[0], map.green = named[1], map.blue = named[2];
        return map;
    }
    std::vector<int> colors;
    for (int c = 0; c < spec.nchannels; ++c) {
        if (c != spec.alpha_channel) colors.push_back(c);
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

SourceImage ReadImage(const std::string& path, std::optional<lumetra::Depth> depth,
                      int64_t max_pixels) {
    OIIO::ImageSpec hint;
    hint.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &hint);
    if (!in) throw Failure(path + ": " + FirstLine(OIIO::geterror()));
    const OIIO::ImageSpec& spec = in->spec();
    if (spec.deep) throw Failure(path + ": deep images are not supported");
    if (spec.depth > 1) throw Failure(path + ": volume images are not supported");
    const int64_t pixels = int64_t(spec.width) * spec.height;
    if (pixels > max_pixels) {
        throw Failure(path + ": " + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                      " is more than the limit of " + std::to_string(max_pixels) +
                      " pixels (--max-pixels)");
    }

    const ChannelMap map = ChannelMapOf(spec);
    const bool premultiplied =
        map.alpha >= 0 && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
    // Premultiplied samples are divided in float, whatever the file holds.
    const FileType type = premultiplied ? FileType::Float : FileTypeOf(spec.format);
    const int channels = ChannelsUsed(map);
    std::vector<uint8_t> samples(size_t(pixels) * channels * SampleBytes(type));
    if (!in->read_image(0, 0, 0, channels, TypeDescOf(type), samples.data())) {
        throw Failure(path + ": " + FirstLine(in->geterror()));
    }

    SourceImage source{
        lumetra::Image(spec.width, spec.height, depth.value_or(DepthOf(spec.format))), spec,
        map.alpha >= 0};
    source.pixels.x = spec.x;
    source.pixels.y = spec.y;
    FileToHost(samples.data(), type, channels, map, premultiplied, source.pixels);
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
    OIIO::ImageSpec spec = source;
    spec.width = image.width();
    spec.height = image.height();
    spec.x = image.x;
    spec.y = image.y;
    spec.z = spec.full_z = 0;
    spec.depth = spec.full_depth = 1;
    spec.full_x = ProxyStart(source.full_x, downsample_x);
    spec.full_y = ProxyStart(source.full_y, downsample_y);
    spec.full_width = ProxySize(source.full_width, downsample_x);
    spec.full_height = ProxySize(source.full_height, downsample_y);
    spec.tile_width = spec.tile_height = spec.tile_depth = 0;
    spec.nchannels = 4;
    spec.channelnames = {"R", "G", "B", "A"};
    spec.channelformats.clear();
    spec.alpha_channel = 3;
    spec.z_channel = -1;
    // Facts about the source file's encoding, not about the picture.
    spec.erase_attribute("oiio:UnassociatedAlpha");
    spec.erase_attribute("oiio:BitsPerSample");
    return spec;
}

void WriteImage(const std::string& path, const lumetra::Image& image,
                const OIIO::ImageSpec& header) {
    const OutputFormat format = OutputFormatOf(path);
    OIIO::ImageSpec spec = header;
    if (!format.alpha) {
        spec.nchannels = 3;
        spec.channelnames.resize(3);
        spec.alpha_channel = -1;
    }
    if (format.straight) spec.attribute("oiio:UnassociatedAlpha", 1);
    if (format.sixteen_bit_ceiling && spec.format != OIIO::TypeDesc::UINT8) {
        spec.format = OIIO::TypeDesc::UINT16;
    }
    const bool placeable =
        format.origin && (format.negative_origin || (spec.x >= 0 && spec.y >= 0));
    if (!placeable) {
        spec.x = spec.y = 0;
        spec.full_x = spec.full_y = 0;
    }

    // Premultiplied color is computed in float; straight samples go in the file's type.
    const FileType type = format.straight ? FileTypeOf(spec.format) : FileType::Float;
    std::vector<uint8_t> samples(size_t(image.width()) * image.height() * spec.nchannels *
                                 SampleBytes(type));
    HostToFile(image, type, spec.nchannels, !format.straight, samples.data());

    WriteAtomically(path, [&](const std::string& temporary) {
        auto out = OIIO::ImageOutput::create(path);
        if (!out || !out->open(temporary, spec) ||
            !out->write_image(TypeDescOf(type), samples.data()) || !out->close()) {
            throw Failure(path + ": " + FirstLine(out ? out->geterror() : OIIO::geterror()));
        }
    });
}
