// Image files to host images and back, through OpenImageIO. Straight or
// premultiplied is decided from the file and the format table; the host only sees
// straight alpha.
#include "cli/image_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/compression.h"
#include "cli/errors.h"
#include "cli/frame_window.h"
#include "cli/image_output.h"
#include "cli/library_output.h"

namespace {

// Reads an image file into a host image and writes a rendered frame back out. Reading checks the
// header before loading samples, settles the alpha convention, and keeps the file's own samples
// beside the converted pixels. Writing asks the output format what it can hold, picks a window,
// channel list and header to suit, and fills the samples from the host image and the kept ones.
// The kept samples let extra channels and unchanged pixels come out without a round trip through
// the host's depth. Opening, reading and writing run with the libraries' output caught, so failure
// messages can carry it.
std::string FirstLine(std::string text) {
    text.erase(std::find(text.begin(), text.end(), '\n'), text.end());
    return text.empty() ? "unknown error" : text;
}

// Anything but unsigned 8 and 16 bit is handled as float, so a half-float file is carried as
// 32-bit float.
SampleType SampleTypeOf(OIIO::TypeDesc format) {
    if (format == OIIO::TypeDesc::UINT8) return SampleType::U8;
    if (format == OIIO::TypeDesc::UINT16) return SampleType::U16;
    return SampleType::Float;
}

// Not a full inverse of SampleTypeOf: half maps to Float there and comes back as FLOAT here.
OIIO::TypeDesc TypeDescOf(SampleType type) {
    switch (type) {
        case SampleType::U8:
            return OIIO::TypeDesc::UINT8;
        case SampleType::U16:
            return OIIO::TypeDesc::UINT16;
        case SampleType::Float:
            break;
    }
    return OIIO::TypeDesc::FLOAT;
}

// The host depth used when the caller asks for none; it follows the same three-way split as the
// samples.
lumetra::Depth DepthOf(OIIO::TypeDesc format) {
    switch (SampleTypeOf(format)) {
        case SampleType::U8:
            return lumetra::Depth::Eight;
        case SampleType::U16:
            return lumetra::Depth::Sixteen;
        case SampleType::Float:
            break;
    }
    return lumetra::Depth::Float;
}

void Note(const std::string& text) {
    std::fprintf(OwnErrors(), "mattrim: note: %s\n", text.c_str());
}

// OpenImageIO leaves channelformats empty when all channels share one type; all_of over an empty
// list is true, so that case counts as the same.
bool SameFormats(const OIIO::ImageSpec& layout) {
    return std::all_of(layout.channelformats.begin(), layout.channelformats.end(),
                       [&](OIIO::TypeDesc t) { return t == layout.format; });
}

// Needs only the header, so ReadImage runs it on each image before ReadSamples allocates a buffer
// of the size that header claims.
void CheckLayout(const OIIO::ImageSpec& layout, const std::string& path,
                 std::optional<lumetra::Depth> depth, const InputLimits& limits) {
    if (layout.deep) throw Failure(path + ": deep images are not supported");
    if (layout.depth > 1) throw Failure(path + ": volume images are not supported");
    CheckHeader(path, layout, depth.value_or(DepthOf(layout.format)), limits);
}

// Every channel of the current image in `type`, the libraries' own words caught.
Samples ReadSamples(OIIO::ImageInput& in, int subimage, OIIO::TypeDesc type,
                    const std::string& path) {
    // The buffer is sized from the reader's current header, so the reader must already stand on
    // `subimage`; ReadImage seeks before it calls for any image after the first.
    const OIIO::ImageSpec& layout = in.spec();
    // Widened to size_t before multiplying. A 1920 by 1080 image with 4 float channels takes 1920
    // * 1080 * 4 * 4 = 33,177,600 bytes.
    Samples samples(size_t(layout.width) * layout.height * layout.nchannels * type.size());
    bool ok = false;
    const std::string said = CaughtLibraryOutput(
        [&] { ok = in.read_image(subimage, 0, 0, layout.nchannels, type, samples.data()); });
    if (!ok) throw Failure(path + ": " + WithLibraryOutput(FirstLine(in.geterror()), said));
    return samples;
}

std::unique_ptr<OIIO::ImageInput> OpenInput(const std::string& path) {
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be examined counts as no folder
    // and is left for the open below to report.
    if (std::filesystem::is_directory(path, error)) {
        throw Failure(path + ": is a folder, not an image file");
    }
    OIIO::ImageSpec hint;
    // Asks the reader to leave straight alpha as stored. Without it OpenImageIO would multiply
    // color by alpha on reading, and ReadImage would take the result for straight samples.
    hint.attribute("oiio:UnassociatedAlpha", 1);
    // Only the reader the file's first bytes name, never one that merely accepts it.
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create(ReaderFor(path));
    // With no reader, open is skipped and the message comes from the library's global error
    // instead of the reader's.
    bool ok = in != nullptr;
    OIIO::ImageSpec opened;
    const std::string said = CaughtLibraryOutput([&] { ok = ok && in->open(path, opened, hint); });
    if (!ok) {
        throw Failure(path + ": " +
                      WithLibraryOutput(FirstLine(in ? in->geterror() : OIIO::geterror()), said));
    }
    return in;
}

}  // namespace

SourceImage ReadImage(const std::string& path, std::optional<lumetra::Depth> depth,
                      const InputLimits& limits, ImagePool* pool) {
    // Made before the file is opened and alive until the return, so its scope covers the opening
    // and the reading of every image in the file.
    const ReadDeadline deadline(path, limits.read_seconds);
    auto in = OpenInput(path);
    // A copy, not a reference: seek_subimage below changes what in->spec() returns, while this
    // header is needed throughout.
    const OIIO::ImageSpec layout = in->spec();
    CheckLayout(layout, path, depth, limits);

    SourceImage source;
    source.header = layout;
    source.format = in->format_name();
    source.roles = RolesOf(layout, path);
    // The file's own statement outranks the format table. A file without alpha counts as straight,
    // since there is nothing to divide by.
    const bool said_straight = layout.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
    source.alpha = !source.had_alpha() || said_straight ? AlphaConvention::Straight
                                                        : TraitsOf(source.format).read;
    const bool premultiplied = source.alpha == AlphaConvention::Premultiplied;
    // Premultiplied samples are divided in float, whatever the file holds; channels
    // of several types are kept in float, which holds each of them exactly.
    source.carry =
        premultiplied || !SameFormats(layout) ? SampleType::Float : SampleTypeOf(layout.format);
    source.samples = ReadSamples(*in, 0, TypeDescOf(source.carry), path);

    // The requested depth affects only the host's pixels; source.samples keep the type chosen
    // above, so writing can still use the file's values.
    const lumetra::Depth host = depth.value_or(DepthOf(layout.format));
    source.pixels = pool ? TakeImage(*pool, layout.width, layout.height, host)
                         : lumetra::Image(layout.width, layout.height, host);
    // The image keeps its place in the picture. OutputSamples later matches output pixels to file
    // samples through these coordinates.
    source.pixels.x = layout.x;
    source.pixels.y = layout.y;
    FileToHost(source.samples.data(), source.carry, layout.nchannels, source.roles.map,
               premultiplied, source.pixels);

    // Image 0 is the one rendered; the rest are kept only to be written back and never become host
    // pixels. The loop ends at the first index the reader cannot seek to.
    for (int sub = 1; in->seek_subimage(sub, 0); ++sub) {
        FilePart part{in->spec(), {}};
        CheckLayout(part.header, path, depth, limits);
        // The header's format must name the type the samples are held in, because WriteImage
        // passes it to the writer as exactly that.
        if (!SameFormats(part.header)) part.header.format = OIIO::TypeDesc::FLOAT;
        part.samples = ReadSamples(*in, sub, part.header.format, path);
        source.parts.push_back(std::move(part));
    }
    return source;
}

// Estimates the bytes one frame needs from the header alone; the file is opened but no pixels are
// read.
int64_t CostOfFrame(const std::string& path, std::optional<lumetra::Depth> depth) {
    constexpr int64_t kRowAlign = 64;
    const auto in = OpenInput(path);
    const OIIO::ImageSpec& h = in->spec();
    // Widened first: 65536 by 65536 pixels is 2^32, which a 32-bit int cannot hold.
    const int64_t pixels = int64_t(h.width) * h.height;
    const int64_t row =
        int64_t(h.width) * int64_t(lumetra::BytesPerPixel(depth.value_or(DepthOf(h.format))));
    // Rounds each row up to a multiple of 64 bytes: a 100-byte row becomes (100 + 63) / 64 * 64 =
    // 128.
    const int64_t host = (row + kRowAlign - 1) / kRowAlign * kRowAlign * h.height;
    // The file's samples are kept as read, in float where color is premultiplied.
    const bool premultiplied = TraitsOf(in->format_name()).read == AlphaConvention::Premultiplied;
    const int64_t samples =
        pixels * h.nchannels *
        int64_t(SampleBytes(premultiplied ? SampleType::Float : SampleTypeOf(h.format)));
    // The input and the result; the samples read, those written and a conversion.
    return 2 * host + 3 * samples;
}

// Right and bottom are exclusive: a display window starting at 10 and 100 wide ends at 110.
IntRect DisplayOf(const SourceImage& source) {
    const OIIO::ImageSpec& h = source.header;
    return {h.full_x, h.full_y, h.full_x + h.full_width, h.full_y + h.full_height};
}

// Creates a writer from the file name without opening it, so a bad name can be refused before
// anything is written. Both refusals here are UsageError, as the fault lies in the -o argument.
OutputFormat OutputFormatOf(const std::string& path) {
    std::unique_ptr<OIIO::ImageOutput> out;
    CaughtLibraryOutput([&] { out = OIIO::ImageOutput::create(path); });
    if (!out) {
        OIIO::geterror();  // clear it; the message below says what went wrong
        throw UsageError("-o '" + path + "': no image format goes with this file name");
    }
    CheckFileFormat(path, *out);
    OutputFormat format;
    format.name = out->format_name();
    if (const auto why = TraitsOf(format.name).unwritable; !why.empty()) {
        throw UsageError("-o '" + path + "': " + std::string(why));
    }
    // These answers come from the writer itself; they steer which channels, which window and how
    // many images WriteImage hands over.
    format.alpha = out->supports("alpha");
    format.any_channels = out->supports("nchannels");
    format.several_images = out->supports("multiimage");
    format.origin = out->supports("origin");
    format.negative_origin = out->supports("negativeorigin");
    return format;
}

namespace {

// One channel of the output: its name and the source channel it comes from (-1: the
// alpha the effect made for a file that had none).
struct OutChannel {
    std::string name;
    int source;
};

// The map's indices count positions in `channels`, not in the source file, and are -1 for a host
// channel that is not written.
struct OutLayout {
    std::vector<OutChannel> channels;
    ChannelMap map;  // where the host's channels go among them
};

// Looking up -1 finds the alpha the effect made, if there is one. ChannelsFor depends on that for
// its map; HeaderFor has to undo it for the depth channel.
int IndexOf(const std::vector<OutChannel>& channels, int source) {
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].source == source) return int(i);
    }
    return -1;
}

// Every channel of the file where the format holds any channels under their names
// and the frame is full size; otherwise R, G, B (or Y) and A, in that order.
OutLayout ChannelsFor(const SourceImage& source, const OutputFormat& format, bool full_size,
                      const std::string& path) {
    const ChannelMap& m = source.roles.map;
    const auto& names = source.header.channelnames;
    OutLayout out;
    // Extra channels exist only at the file's own resolution and are not resampled, so a reduced
    // frame cannot carry them.
    const bool all = format.any_channels && full_size;
    std::vector<int> order;
    if (all) {
        for (int c = 0; c < source.header.nchannels; ++c) order.push_back(c);
    } else {
        // Roles may share a source channel, which is listed once: a map of 0, 0, 0, 1 gives the
        // order 0, 1.
        for (int c : {m.red, m.green, m.blue, m.alpha}) {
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
    // The made alpha goes last and takes the color channels' prefix: with the prefix "beauty." it
    // is named "beauty.A".
    if (m.alpha < 0 && format.alpha) out.channels.push_back({source.roles.prefix + "A", -1});
    // Where the source has no alpha, m.alpha is -1 and the lookup lands on the channel just added
    // with source -1.
    out.map = {IndexOf(out.channels, m.red), IndexOf(out.channels, m.green),
               IndexOf(out.channels, m.blue), format.alpha ? IndexOf(out.channels, m.alpha) : -1};
    return out;
}

// The window the file gets: the frame's own where the format can place it; where it
// places only from 0,0 on, cropped there; where it places nothing, the display
// window, unless a region was asked for, which is written alone.
IntRect WrittenWindow(const OutputFormat& format, const IntRect& frame, const IntRect& display,
                      bool region, const std::string& path) {
    // The frame fits as it is, at any position if negative origins are allowed, else only when it
    // starts at or beyond 0,0.
    if (format.origin && (format.negative_origin || (frame.left >= 0 && frame.top >= 0))) {
        return frame;
    }
    IntRect window = frame;
    // Only the near edges move: a frame from -20 to 100 is written from 0 to 100.
    if (format.origin) {
        window.left = std::max(frame.left, 0);
        window.top = std::max(frame.top, 0);
    } else if (!region) {
        window = display;
    }
    // True only when the frame loses pixels. A display window larger than the frame on all sides
    // gives no note.
    const bool cropped = frame.left < window.left || frame.top < window.top ||
                         frame.right > window.right || frame.bottom > window.bottom;
    if (cropped) {
        Note(path + ": " + format.name + " cannot place pixels " +
             (format.origin ? "left of or above 0,0" : "outside the picture") +
             "; the output is cropped to what it can place");
    }
    // A frame lying wholly left of 0, say from -50 to -10, gets a window from 0 to -10; it is
    // refused here, before an image of negative width is built.
    if (window.right <= window.left || window.bottom <= window.top) {
        throw Failure(path + ": " + format.name + " cannot place any pixel of this frame");
    }
    return window;
}

OIIO::ImageSpec HeaderFor(const RenderedFrame& frame, const OutLayout& out,
                          const lumetra::Image& image, const OutputFormat& format,
                          AlphaConvention alpha) {
    const OIIO::ImageSpec& source = frame.source->header;
    // Starts from the source's header so its metadata carries over; what describes size, position,
    // channels and encoding is then replaced below.
    OIIO::ImageSpec layout = source;
    layout.width = image.width();
    layout.height = image.height();
    layout.x = format.origin ? image.x : 0;
    layout.y = format.origin ? image.y : 0;
    layout.z = layout.full_z = 0;
    layout.depth = layout.full_depth = 1;
    // Uses the same scaling as the display window in WriteImage; the two must agree, or pixels
    // would sit wrongly within the picture.
    layout.full_x = format.origin ? lumetra::ProxyStart(source.full_x, frame.downsample_x) : 0;
    layout.full_y = format.origin ? lumetra::ProxyStart(source.full_y, frame.downsample_y) : 0;
    layout.full_width = lumetra::ProxySize(source.full_width, frame.downsample_x);
    layout.full_height = lumetra::ProxySize(source.full_height, frame.downsample_y);
    // Zero tile sizes make OpenImageIO write scanlines; the source's tiling is not carried over.
    layout.tile_width = layout.tile_height = layout.tile_depth = 0;
    layout.nchannels = int(out.channels.size());
    layout.channelnames.clear();
    layout.channelformats.clear();
    for (const OutChannel& c : out.channels) {
        layout.channelnames.push_back(c.name);
        // Per-channel types are listed only if the source listed them, and then for each channel,
        // keeping the two lists the same length. The made alpha has no source type and takes the
        // header's overall one.
        if (!source.channelformats.empty()) {
            layout.channelformats.push_back(c.source >= 0 ? source.channelformats[c.source]
                                                          : source.format);
        }
    }
    layout.alpha_channel = out.map.alpha;
    layout.z_channel = IndexOf(out.channels, source.z_channel);
    // A source with no depth channel has -1 here, which the lookup above would match to the made
    // alpha.
    if (source.z_channel < 0) layout.z_channel = -1;
    // Facts about the source file's encoding, not about the picture: OpenImageIO
    // has turned a CMYK file's color into RGB.
    for (const char* name :
         {"oiio:UnassociatedAlpha", "oiio:BitsPerSample", "tiff:UnassociatedAlpha",
          "tiff:PhotometricInterpretation", "tiff:ColorSpace"}) {
        layout.erase_attribute(name);
    }
    if (layout.get_string_attribute("oiio:ColorSpace") == "color separated") {
        layout.erase_attribute("oiio:ColorSpace");
    }
    // Says the samples are already straight; without it writers such as the PNG one would divide
    // the color by alpha. The source's own mark was erased above, so this reflects the output's
    // convention alone.
    if (alpha == AlphaConvention::Straight) layout.attribute("oiio:UnassociatedAlpha", 1);
    // Changes only the type in the file. The samples may still be float in memory, and the writer
    // converts them.
    if (TraitsOf(format.name).sixteen_bit_ceiling && layout.format != OIIO::TypeDesc::UINT8) {
        layout.format = OIIO::TypeDesc::UINT16;
    }
    return layout;
}

// The samples of the output: carried channels and unchanged pixels copied from the
// file as read, the effect's channels from the host image.
Samples OutputSamples(const RenderedFrame& frame, const lumetra::Image& image, const OutLayout& out,
                      SampleType type, AlphaConvention alpha) {
    // Fills the buffer in three passes: carried channels, then the effect's channels, then the
    // file's own values over pixels the effect left alone. The last pass must stay last, since it
    // overwrites results of the second.
    const SourceImage& source = *frame.source;
    const size_t bytes = SampleBytes(type);
    const int n = int(out.channels.size());
    // Zeroed because carried channels have no source outside the overlap and stay 0 there.
    Samples samples(size_t(image.width()) * image.height() * n * bytes, 0);

    const bool full_size = frame.downsample_x.num == int32_t(frame.downsample_x.den) &&
                           frame.downsample_y.num == int32_t(frame.downsample_y.den);
    // For a reduced frame the empty rectangle forces an empty overlap, as left becomes at least 0
    // and right at most 0, so no file sample is copied at the wrong scale.
    const IntRect data = full_size ? BoundsOf(source.pixels) : IntRect{0, 0, 0, 0};
    IntRect overlap = BoundsOf(image);
    overlap = {std::max(overlap.left, data.left), std::max(overlap.top, data.top),
               std::min(overlap.right, data.right), std::min(overlap.bottom, data.bottom)};
    const bool overlaps = overlap.right > overlap.left && overlap.bottom > overlap.top;

    // The file's samples in the output's type.
    std::vector<uint8_t> converted;
    const uint8_t* read = source.samples.data();
    // Needed when a straight integer file is written premultiplied: samples are carried as
    // integers but the output is built in float. Where the types match, the file's samples are
    // used in place.
    if (type != source.carry && overlaps) {
        // Same number of samples, new size each: 1000 one-byte samples need 4000 bytes as float.
        converted.resize(source.samples.size() / SampleBytes(source.carry) * bytes);
        OIIO::convert_pixel_values(TypeDescOf(source.carry), read, TypeDescOf(type),
                                   converted.data(), int(converted.size() / bytes));
        read = converted.data();
    }
    const int in_channels = source.header.nchannels;
    // Takes picture coordinates within the overlap. Output and file each have their own origin,
    // width and channel count, so the two offsets are worked out separately.
    auto copy = [&](int x, int y, bool every_channel) {
        uint8_t* to =
            samples.data() + ((size_t(y - image.y) * image.width() + (x - image.x)) * n) * bytes;
        const uint8_t* from =
            read +
            ((size_t(y - data.top) * source.pixels.width() + (x - data.left)) * in_channels) *
                bytes;
        for (int c = 0; c < n; ++c) {
            const int s = out.channels[c].source;
            const bool role =
                c == out.map.red || c == out.map.green || c == out.map.blue || c == out.map.alpha;
            // A made alpha has no file sample and is never copied. Channels with a role are copied
            // only on request, as they normally hold the effect's result.
            if (s >= 0 && (every_channel || !role))
                std::memcpy(to + c * bytes, from + s * bytes, bytes);
        }
    };
    if (overlaps) {
        for (int y = overlap.top; y < overlap.bottom; ++y) {
            for (int x = overlap.left; x < overlap.right; ++x) copy(x, y, false);
        }
    }
    HostToFile(image, type, n, out.map, alpha == AlphaConvention::Premultiplied, samples.data());
    // The file's values fit only if the output uses the same alpha convention; straight color
    // copied into a premultiplied file would be too bright at soft edges.
    if (frame.keep_unchanged && overlaps && alpha == source.alpha) {
        const std::vector<uint8_t> same = SameAlpha(image, *frame.input, overlap);
        const int width = overlap.right - overlap.left;
        for (int y = overlap.top; y < overlap.bottom; ++y) {
            for (int x = overlap.left; x < overlap.right; ++x) {
                // The mask covers the overlap only, row by row: with an overlap 50 wide, the pixel
                // 3 right and 2 down is entry 2 * 50 + 3 = 103.
                if (same[size_t(y - overlap.top) * width + (x - overlap.left)]) copy(x, y, true);
            }
        }
    }
    return samples;
}

// `type` describes the samples in memory and layout.format the file, and they may differ: float
// samples can go out under a 16-bit header.
struct PreparedImage {
    OIIO::ImageSpec layout;
    OIIO::TypeDesc type;  // of the samples
    Samples samples;
};

// Every image through `out`, opened as `name`.
void Write(const std::string& path, OIIO::ImageOutput& out, const std::string& name,
           const std::vector<PreparedImage>& images) {
    bool ok = true;
    const std::string said = CaughtLibraryOutput([&] {
        // Every image's header first (OpenEXR writes them all at the start).
        std::vector<OIIO::ImageSpec> layouts;
        for (const PreparedImage& image : images) layouts.push_back(image.layout);
        ok = out.open(name, int(layouts.size()), layouts.data());
        for (size_t i = 0; ok && i < images.size(); ++i) {
            // The first image is already open from the call above; each later one is opened as an
            // appended subimage before its pixels are written.
            ok = (i == 0 || out.open(name, layouts[i], OIIO::ImageOutput::AppendSubimage)) &&
                 out.write_image(images[i].type, images[i].samples.data());
        }
        // The result of closing counts too, since a writer may put out its last data only then.
        ok = ok && out.close();
    });
    if (!ok) throw Failure(path + ": " + WithLibraryOutput(FirstLine(out.geterror()), said));
}

}  // namespace

void WriteImage(const std::string& path, const RenderedFrame& frame,
                const std::function<void()>& complete) {
    const OutputFormat format = OutputFormatOf(path);
    const FormatTraits& traits = TraitsOf(format.name);
    const SourceImage& source = *frame.source;
    const bool full_size = frame.downsample_x.num == int32_t(frame.downsample_x.den) &&
                           frame.downsample_y.num == int32_t(frame.downsample_y.den);
    const OIIO::ImageSpec& h = source.header;
    const int32_t full_x = lumetra::ProxyStart(h.full_x, frame.downsample_x);
    const int32_t full_y = lumetra::ProxyStart(h.full_y, frame.downsample_y);
    const IntRect display{full_x, full_y,
                          full_x + lumetra::ProxySize(h.full_width, frame.downsample_x),
                          full_y + lumetra::ProxySize(h.full_height, frame.downsample_y)};
    const IntRect window =
        WrittenWindow(format, BoundsOf(frame.result), display, frame.region, path);
    // An empty image means the frame already has the right window and is used without a copy. A
    // reframed one always has a positive width, because WrittenWindow refuses empty windows.
    const lumetra::Image placed = SameRect(window, BoundsOf(frame.result))
                                      ? lumetra::Image()
                                      : Reframed(frame.result, window);
    const lumetra::Image& image = placed.width() > 0 ? placed : frame.result;

    // A format that can store either convention takes the source's, which avoids a conversion and
    // lets unchanged pixels be copied.
    const AlphaConvention alpha = traits.write_either ? source.alpha : traits.write;
    const OutLayout out = ChannelsFor(source, format, full_size, path);
    // Straight to straight stays in the file's type; premultiplying is done in float.
    const SampleType type = alpha == source.alpha ? source.carry : SampleType::Float;
    std::vector<PreparedImage> images;
    images.push_back({HeaderFor(frame, out, image, format, alpha), TypeDescOf(type),
                      OutputSamples(frame, image, out, type, alpha)});
    // Applies to the rendered image only; further images go out with the headers they were read
    // with.
    ApplyCompression(images.front().layout, format.name, frame.compression);
    if (!source.parts.empty() && !format.several_images) {
        Note(path + ": " + format.name + " holds one image; the " +
             std::to_string(source.parts.size()) +
             " further image(s) of the input are not written");
    }
    if (format.several_images) {
        for (const FilePart& part : source.parts) {
            images.push_back({part.header, part.header.format, part.samples});
        }
    }
    // Holds `images` by reference, so the second attempt below sees the header with the profile
    // removed. `name` is where to write; `path` serves only for messages.
    const auto encode = [&](OIIO::ImageOutput& out, const std::string& name) {
        Write(path, out, name, images);
    };
    try {
        WriteEncoded(path, encode, complete);
    } catch (const Failure&) {
        // A profile the writer refuses (libpng's checks are stricter than other
        // readers'): the picture is written without it.
        if (!images.front().layout.find_attribute("ICCProfile")) throw;
        images.front().layout.erase_attribute("ICCProfile.*");  // the profile and its fields
        // A failure here reaches the caller, so the note below appears only once the file has been
        // written.
        WriteEncoded(path, encode, complete);
        Note(path + ": the writer refused the input's ICC profile; written without it");
    }
}
