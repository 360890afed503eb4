// Image files to host images and back, through OpenImageIO. Straight or
// premultiplied is decided from the file and the format table; the host only sees
// straight alpha.
#include "imagefile/image_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/errors.h"
#include "common/library_output.h"
#include "imagefile/compression.h"
#include "imagefile/frame_window.h"
#include "output/image_output.h"

namespace {

std::string FirstLine(std::string text) {
    text.erase(std::find(text.begin(), text.end(), '\n'), text.end());
    return text.empty() ? "unknown error" : text;
}

SampleType SampleTypeOf(OIIO::TypeDesc format) {
    if (format == OIIO::TypeDesc::UINT8) return SampleType::U8;
    if (format == OIIO::TypeDesc::UINT16) return SampleType::U16;
    return SampleType::Float;
}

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

bool SameFormats(const OIIO::ImageSpec& layout) {
    return std::all_of(layout.channelformats.begin(), layout.channelformats.end(),
                       [&](OIIO::TypeDesc t) { return t == layout.format; });
}

void CheckLayout(const OIIO::ImageSpec& layout, const std::string& path,
                 std::optional<lumetra::Depth> depth, const InputLimits& limits) {
    if (layout.deep) throw Failure(path + ": deep images are not supported");
    if (layout.depth > 1) throw Failure(path + ": volume images are not supported");
    CheckHeader(path, layout, depth.value_or(DepthOf(layout.format)), limits);
}

// Readers that pass a few blocks of rows at a time; the others (PNG's among them)
// decode the whole image into samples of their own first.
constexpr const char* kStreamingReaders[] = {"openexr", "tiff", "jpeg"};
// What OpenEXR's reader or writer holds on the side of a strip: its line buffers,
// two for each of its threads.
constexpr int64_t kCodecBytes = int64_t(32) << 20;

template <size_t N>
bool Listed(const std::string& name, const char* const (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Whether HostToFile gives every value the file can hold in `layout`'s color and
// alpha channels back from FileToHost's host pixel: 8-bit straight samples at any
// depth; straight 8-bit, 16-bit, half and float samples, and premultiplied 8-bit,
// 16-bit and half ones, in float, whose rounding back to the file's type undoes
// the division by alpha.
bool GivesBackExactly(const OIIO::ImageSpec& layout, const ChannelMap& map, lumetra::Depth host,
                      bool premultiplied) {
    for (int c : {map.red, map.green, map.blue, map.alpha}) {
        if (c < 0) continue;
        const OIIO::TypeDesc type = layout.channelformat(c);
        const bool eight = type == OIIO::TypeDesc::UINT8;
        const bool narrow = eight || type == OIIO::TypeDesc::UINT16 || type == OIIO::TypeDesc::HALF;
        const bool in_float = host == lumetra::Depth::Float &&
                              (narrow || (!premultiplied && type == OIIO::TypeDesc::FLOAT));
        if (!in_float && !(eight && !premultiplied)) return false;
    }
    return true;
}

// Samples pass between files and the host in strips of about this many bytes: a
// whole number of tiles where the image is tiled, else of OpenEXR's zip blocks.
constexpr size_t kStripBytes = size_t(8) << 20;
constexpr int kZipBlockRows = 16;

int StripRows(const OIIO::ImageSpec& layout, size_t sample_bytes) {
    const int block = layout.tile_width > 0 ? std::max(layout.tile_height, 1) : kZipBlockRows;
    const size_t row = std::max<size_t>(1, size_t(layout.width) * layout.nchannels * sample_bytes);
    const size_t blocks = std::max<size_t>(1, kStripBytes / row / size_t(block));
    return int(std::min<size_t>(blocks * size_t(block), size_t(layout.height)));
}

// Rows `first` to `first + rows` of the data window (0 its top row) of `subimage`,
// every channel in `type`, rows packed. False on failure, said by in.geterror().
bool ReadRows(OIIO::ImageInput& in, int subimage, const OIIO::ImageSpec& layout, int first,
              int rows, OIIO::TypeDesc type, void* to) {
    const int y = layout.y + first;
    if (layout.tile_width > 0) {
        return in.read_tiles(subimage, 0, layout.x, layout.x + layout.width, y, y + rows, layout.z,
                             layout.z + 1, 0, layout.nchannels, type, to);
    }
    return in.read_scanlines(subimage, 0, y, y + rows, layout.z, 0, layout.nchannels, type, to);
}

std::unique_ptr<OIIO::ImageInput> OpenInput(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw Failure(path + ": is a folder, not an image file");
    }
    OIIO::ImageSpec hint;
    hint.attribute("oiio:UnassociatedAlpha", 1);
    // Only the reader the file's first bytes name, never one that merely accepts it.
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create(ReaderFor(path));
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
                      const InputLimits& limits, ImagePool* pool, int margin) {
    const ReadDeadline deadline(path, limits.read_seconds);
    const auto stamp = StampOf(path);
    auto in = OpenInput(path);
    const OIIO::ImageSpec layout = in->spec();
    CheckLayout(layout, path, depth, limits);

    SourceImage source;
    source.header = layout;
    source.format = in->format_name();
    source.path = path;
    if (stamp) source.stamp = *stamp;
    source.roles = RolesOf(layout, path);
    const bool said_straight = layout.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
    source.alpha = !source.had_alpha() || said_straight ? AlphaConvention::Straight
                                                        : TraitsOf(source.format).read;
    const bool premultiplied = source.alpha == AlphaConvention::Premultiplied;
    // Premultiplied samples are divided in float, whatever the file holds; channels
    // of several types are read in float, which holds each of them exactly.
    source.carry =
        premultiplied || !SameFormats(layout) ? SampleType::Float : SampleTypeOf(layout.format);

    const lumetra::Depth host = depth.value_or(DepthOf(layout.format));
    const int rows = StripRows(layout, SampleBytes(source.carry));
    Samples strip(size_t(layout.width) * rows * layout.nchannels * SampleBytes(source.carry));
    bool ok = true, undone = true;
    const std::string said = CaughtLibraryOutput([&] {
        for (int y = 0; ok && y < layout.height; y += rows) {
            const int n = std::min(rows, layout.height - y);
            ok = ReadRows(*in, 0, layout, y, n, TypeDescOf(source.carry), strip.data());
            // The host image once the file has given pixels: a reader that decodes
            // the whole image first has found a file that lies about its size.
            if (ok && y == 0) {
                source.pixels = pool
                                    ? TakeImage(*pool, layout.width, layout.height, host, 1, margin)
                                    : lumetra::Image(layout.width, layout.height, host, margin);
                source.pixels.x = layout.x;
                source.pixels.y = layout.y;
            }
            if (ok) {
                undone &= FileToHost(strip.data(), source.carry, layout.nchannels, source.roles.map,
                                     premultiplied, source.pixels, y, n);
            }
        }
    });
    if (!ok) throw Failure(path + ": " + WithLibraryOutput(FirstLine(in->geterror()), said));
    source.exact = undone && GivesBackExactly(layout, source.roles.map, host, premultiplied);

    for (int sub = 1; in->seek_subimage(sub, 0); ++sub) {
        OIIO::ImageSpec part = in->spec();
        CheckLayout(part, path, depth, limits);
        if (!SameFormats(part)) part.format = OIIO::TypeDesc::FLOAT;
        source.parts.push_back(std::move(part));
    }
    return source;
}

FrameHeader HeaderOf(const std::string& path, std::optional<lumetra::Depth> depth) {
    const auto in = OpenInput(path);
    const OIIO::ImageSpec& h = in->spec();
    return {{h.x, h.y, h.x + h.width, h.y + h.height},
            {h.full_x, h.full_y, h.full_x + h.full_width, h.full_y + h.full_height},
            depth.value_or(DepthOf(h.format))};
}

FrameBytes CostOfFrame(const std::string& path, std::optional<lumetra::Depth> depth,
                       int render_copies, int margin) {
    const auto in = OpenInput(path);
    const OIIO::ImageSpec& h = in->spec();
    const lumetra::Depth host = depth.value_or(DepthOf(h.format));
    const auto bytes = [&](int width, int height, int around) {
        return int64_t(lumetra::Image::bytes_for(width, height, host, around));
    };
    const int64_t input = bytes(h.width, h.height, margin);
    // The data window may grow as far as the picture: a grown input and a result of
    // that size.
    const int64_t width =
        std::max(h.x + h.width, h.full_x + h.full_width) - std::min(h.x, h.full_x);
    const int64_t height =
        std::max(h.y + h.height, h.full_y + h.full_height) - std::min(h.y, h.full_y);
    const int64_t grown = bytes(int(width), int(height), 0);
    const bool inside = width == h.width && height == h.height;
    const int64_t images = inside ? 2 * input : input + 2 * grown;
    // The render works in the margins instead of its copies for the reach.
    const int copies = inside && margin > 0 ? render_copies - 2 : render_copies;
    // The strip read, the strip written and a strip of the file read again, in float
    // at most; OpenEXR's line buffers; the whole image in the file's samples where
    // the reader decodes it all first.
    const int64_t samples = int64_t(h.width) * h.height * h.nchannels;
    const int64_t strip = std::min<int64_t>(kStripBytes, samples * 4);
    const int64_t codec = in->format_name() == std::string("openexr") ? kCodecBytes : 0;
    const int64_t whole =
        Listed(in->format_name(), kStreamingReaders) ? 0 : samples * int64_t(h.format.size());
    // While it renders: the host's copies of the whole image and the blur's plane,
    // one float a pixel.
    const int64_t rendering = copies * grown + width * height * 4;
    return {rendering, images + 3 * strip + codec + whole};
}

IntRect DisplayOf(const SourceImage& source) {
    const OIIO::ImageSpec& h = source.header;
    return {h.full_x, h.full_y, h.full_x + h.full_width, h.full_y + h.full_height};
}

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

struct OutLayout {
    std::vector<OutChannel> channels;
    ChannelMap map;  // where the host's channels go among them
};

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
    const bool all = format.any_channels && full_size;
    std::vector<int> order;
    if (all) {
        for (int c = 0; c < source.header.nchannels; ++c) order.push_back(c);
    } else {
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
    if (m.alpha < 0 && format.alpha) out.channels.push_back({source.roles.prefix + "A", -1});
    out.map = {IndexOf(out.channels, m.red), IndexOf(out.channels, m.green),
               IndexOf(out.channels, m.blue), format.alpha ? IndexOf(out.channels, m.alpha) : -1};
    return out;
}

// The window the file gets: the frame's own where the format can place it; where it
// places only from 0,0 on, cropped there; where it places nothing, the display
// window, unless a region was asked for, which is written alone.
IntRect WrittenWindow(const OutputFormat& format, const IntRect& frame, const IntRect& display,
                      bool region, const std::string& path) {
    if (format.origin && (format.negative_origin || (frame.left >= 0 && frame.top >= 0))) {
        return frame;
    }
    IntRect window = frame;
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
    layout.tile_width = layout.tile_height = layout.tile_depth = 0;
    layout.nchannels = int(out.channels.size());
    layout.channelnames.clear();
    layout.channelformats.clear();
    for (const OutChannel& c : out.channels) {
        layout.channelnames.push_back(c.name);
        if (!source.channelformats.empty()) {
            layout.channelformats.push_back(c.source >= 0 ? source.channelformats[c.source]
                                                          : source.format);
        }
    }
    layout.alpha_channel = out.map.alpha;
    layout.z_channel = IndexOf(out.channels, source.z_channel);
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
    if (alpha == AlphaConvention::Straight) layout.attribute("oiio:UnassociatedAlpha", 1);
    if (TraitsOf(format.name).sixteen_bit_ceiling && layout.format != OIIO::TypeDesc::UINT8) {
        layout.format = OIIO::TypeDesc::UINT16;
    }
    return layout;
}

// An output channel taken from a channel of the file as read.
struct ChannelCopy {
    int out;
    int file;
};

// What the output takes from the file as read: `others` (the channels the effect
// does not work on) at every pixel of the data window, `every` (all channels the
// file has) at the pixels the render left unchanged.
struct FromFile {
    std::vector<ChannelCopy> others, every;
};

FromFile CopiesOf(const OutLayout& out) {
    FromFile copies;
    const ChannelMap& m = out.map;
    for (int c = 0; c < int(out.channels.size()); ++c) {
        const int file = out.channels[c].source;
        const bool role = c == m.red || c == m.green || c == m.blue || c == m.alpha;
        if (file >= 0 && !role) copies.others.push_back({c, file});
        if (file >= 0) copies.every.push_back({c, file});
    }
    return copies;
}

// The file's rows of the data window as read, in the output's sample type, top to
// bottom: from the host input where it gives them back exactly, else read again
// from the file a strip at a time.
struct FileRows {
    const SourceImage* source = nullptr;
    const lumetra::Image* input = nullptr;  // the host input, where exact
    OIIO::ImageInput* file = nullptr;       // the file opened again, elsewhere
    SampleType type = SampleType::Float;
    int strip_rows = 0;
    int first = 0, count = 0;  // the rows held, from the data window's top
    Samples strip;
};

FileRows RowsFromHost(const SourceImage& source, const lumetra::Image& input, SampleType type) {
    FileRows rows;
    rows.source = &source;
    rows.input = &input;
    rows.type = type;
    rows.strip_rows = 1;
    rows.strip.resize(size_t(source.header.width) * source.header.nchannels * SampleBytes(type));
    return rows;
}

FileRows RowsFromFile(const SourceImage& source, OIIO::ImageInput& file, SampleType type) {
    const OIIO::ImageSpec& h = source.header;
    FileRows rows;
    rows.source = &source;
    rows.file = &file;
    rows.type = type;
    rows.strip_rows = StripRows(h, SampleBytes(type));
    rows.strip.resize(size_t(h.width) * rows.strip_rows * h.nchannels * SampleBytes(type));
    return rows;
}

// The strip of rows.strip_rows rows that holds row `at` of the data window.
void LoadRows(FileRows& rows, int at) {
    const OIIO::ImageSpec& h = rows.source->header;
    rows.first = at / rows.strip_rows * rows.strip_rows;
    rows.count = std::min(rows.strip_rows, h.height - rows.first);
    if (rows.input) {
        const Premultiply undo = rows.source->alpha == AlphaConvention::Premultiplied
                                     ? Premultiply::AsRead
                                     : Premultiply::No;
        const int y = h.y + rows.first;
        HostToFile(*rows.input, {h.x, y, h.x + h.width, y + rows.count}, rows.type, h.nchannels,
                   rows.source->roles.map, undo, rows.strip.data());
    } else if (!ReadRows(*rows.file, 0, h, rows.first, rows.count, TypeDescOf(rows.type),
                         rows.strip.data())) {
        throw Failure(rows.source->path +
                      ": read again to write its frame: " + FirstLine(rows.file->geterror()));
    }
}

// Row y (layer coordinates) of the data window.
const uint8_t* FileRow(FileRows& rows, int y) {
    const OIIO::ImageSpec& h = rows.source->header;
    const int at = y - h.y;
    if (at < rows.first || at >= rows.first + rows.count) LoadRows(rows, at);
    const size_t row_bytes = size_t(h.width) * h.nchannels * SampleBytes(rows.type);
    return rows.strip.data() + size_t(at - rows.first) * row_bytes;
}

// The input opened again, as it was read.
std::unique_ptr<OIIO::ImageInput> OpenAgain(const SourceImage& source) {
    const std::string changed = source.path + ": changed while its frame was rendered";
    if (StampOf(source.path) != source.stamp) throw Failure(changed);
    auto in = OpenInput(source.path);
    const OIIO::ImageSpec& h = in->spec();
    const OIIO::ImageSpec& was = source.header;
    if (h.x != was.x || h.y != was.y || h.width != was.width || h.height != was.height ||
        h.nchannels != was.nchannels || h.format != was.format) {
        throw Failure(changed);
    }
    return in;
}

// One rendered strip of the output: rows `top` to `top + rows` of `image`.
struct OutputStrip {
    const RenderedFrame& frame;
    const lumetra::Image& image;
    const OutLayout& out;
    SampleType type;
    AlphaConvention alpha;
    IntRect overlap;  // of the image and the file's data window; empty for none
    const FromFile& copies;
    FileRows* rows;          // the file as read, where the strip takes anything from it
    bool host_fills = true;  // every output channel comes from the host image
};

void CopyFromFile(const std::vector<ChannelCopy>& copies, const uint8_t* from, int in_channels,
                  uint8_t* to, int out_channels, int pixels, size_t bytes) {
    if (copies.size() == size_t(in_channels) && in_channels == out_channels &&
        std::all_of(copies.begin(), copies.end(), [](ChannelCopy c) { return c.out == c.file; })) {
        std::memcpy(to, from, size_t(pixels) * in_channels * bytes);
        return;
    }
    for (int x = 0; x < pixels; ++x) {
        for (const ChannelCopy& c : copies) {
            std::memcpy(to + (size_t(x) * out_channels + c.out) * bytes,
                        from + (size_t(x) * in_channels + c.file) * bytes, bytes);
        }
    }
}

void FillStrip(const OutputStrip& s, int top, int rows, uint8_t* samples) {
    const lumetra::Image& image = s.image;
    const size_t bytes = SampleBytes(s.type);
    const int n = int(s.out.channels.size());
    const int in_channels = s.frame.source->header.nchannels;
    const size_t row_bytes = size_t(image.width()) * n * bytes;
    const IntRect strip{image.x, top, image.x + image.width(), top + rows};
    const IntRect part{s.overlap.left, std::max(top, s.overlap.top), s.overlap.right,
                       std::min(top + rows, s.overlap.bottom)};
    const bool overlaps = part.right > part.left && part.bottom > part.top;
    auto at = [&](int x, int y) {
        return samples + size_t(y - top) * row_bytes + size_t(x - image.x) * n * bytes;
    };
    auto from = [&](int x, int y) {
        return FileRow(*s.rows, y) + size_t(x - s.frame.source->header.x) * in_channels * bytes;
    };
    if (!s.host_fills) std::memset(samples, 0, size_t(rows) * row_bytes);
    if (overlaps && !s.copies.others.empty()) {
        for (int y = part.top; y < part.bottom; ++y) {
            CopyFromFile(s.copies.others, from(part.left, y), in_channels, at(part.left, y), n,
                         part.right - part.left, bytes);
        }
    }
    HostToFile(image, strip, s.type, n, s.out.map,
               s.alpha == AlphaConvention::Premultiplied ? Premultiply::Yes : Premultiply::No,
               samples);
    if (!s.frame.keep_unchanged || !overlaps || s.alpha != s.frame.source->alpha) return;
    const std::vector<uint8_t> same = SameAlpha(image, *s.frame.input, part);
    const int width = part.right - part.left;
    for (int y = part.top; y < part.bottom; ++y) {
        const uint8_t* row = same.data() + size_t(y - part.top) * width;
        for (int x = 0; x < width;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < width && row[end]) ++end;
            CopyFromFile(s.copies.every, from(part.left + x, y), in_channels, at(part.left + x, y),
                         n, end - x, bytes);
            x = end;
        }
    }
}

// Whether the writer, opened as `stored`, keeps the color and alpha channels in the
// types the input file has them in.
bool StoresAsRead(const OIIO::ImageSpec& stored, const OutLayout& out,
                  const OIIO::ImageSpec& input) {
    for (int c : {out.map.red, out.map.green, out.map.blue, out.map.alpha}) {
        const int from = c >= 0 ? out.channels[c].source : -1;
        if (from >= 0 && stored.channelformat(c) != input.channelformat(from)) return false;
    }
    return true;
}

// Rows of samples into `out`: scanlines, or whole rows of tiles where `layout` is
// tiled. False on failure, said by out.geterror().
bool WriteRows(OIIO::ImageOutput& out, const OIIO::ImageSpec& layout, int first, int rows,
               OIIO::TypeDesc type, const void* samples) {
    const int y = layout.y + first;
    if (layout.tile_width > 0) {
        return out.write_tiles(layout.x, layout.x + layout.width, y, y + rows, layout.z,
                               layout.z + 1, type, samples);
    }
    return out.write_scanlines(y, y + rows, layout.z, type, samples);
}

// Writes an image of `layout` a strip at a time, fill(first, rows, samples) giving
// each strip's samples (rows from the top); fill throws Failure for the input.
template <typename Fill>
bool WriteStrips(OIIO::ImageOutput& out, const OIIO::ImageSpec& layout, OIIO::TypeDesc type,
                 Fill&& fill) {
    const int rows = StripRows(layout, type.size());
    const size_t samples = size_t(layout.width) * rows * layout.nchannels;
    Samples strip(samples * type.size());
    // Float samples of a half file are made half here, in a buffer kept for every
    // strip: handed float, the writer converts each strip into a buffer of its own
    // made afresh.
    const OIIO::ImageSpec& stored = out.spec();  // what the writer stores, once open
    const bool to_half = type == OIIO::TypeDesc::FLOAT && layout.format == OIIO::TypeDesc::HALF &&
                         stored.format == OIIO::TypeDesc::HALF && stored.channelformats.empty();
    Samples half(to_half ? samples * stored.format.size() : 0);
    for (int y = 0; y < layout.height; y += rows) {
        const int n = std::min(rows, layout.height - y);
        fill(y, n, strip.data());
        const int count = layout.width * n * layout.nchannels;
        if (to_half)
            OIIO::convert_pixel_values(type, strip.data(), layout.format, half.data(), count);
        if (!WriteRows(out, layout, y, n, to_half ? layout.format : type,
                       to_half ? half.data() : strip.data())) {
            return false;
        }
    }
    return true;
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
    const lumetra::Image placed = SameRect(window, BoundsOf(frame.result))
                                      ? lumetra::Image()
                                      : Reframed(frame.result, window);
    const lumetra::Image& image = placed.width() > 0 ? placed : frame.result;

    const AlphaConvention alpha = traits.write_either ? source.alpha : traits.write;
    const OutLayout out = ChannelsFor(source, format, full_size, path);
    // Straight to straight stays in the file's type; premultiplying is done in float.
    const SampleType type = alpha == source.alpha ? source.carry : SampleType::Float;
    std::vector<OIIO::ImageSpec> layouts{HeaderFor(frame, out, image, format, alpha)};
    ApplyCompression(layouts.front(), format.name, frame.compression);
    if (!source.parts.empty() && !format.several_images) {
        Note(path + ": " + format.name + " holds one image; the " +
             std::to_string(source.parts.size()) +
             " further image(s) of the input are not written");
    }
    if (format.several_images)
        layouts.insert(layouts.end(), source.parts.begin(), source.parts.end());

    const IntRect data = full_size ? BoundsOf(source.pixels) : IntRect{0, 0, 0, 0};
    const IntRect bounds = BoundsOf(image);
    const IntRect overlap{std::max(bounds.left, data.left), std::max(bounds.top, data.top),
                          std::min(bounds.right, data.right), std::min(bounds.bottom, data.bottom)};
    const bool overlaps = overlap.right > overlap.left && overlap.bottom > overlap.top;
    const FromFile copies = CopiesOf(out);
    const bool unchanged = frame.keep_unchanged && overlaps && alpha == source.alpha;
    OutputStrip strip{frame,  image,  out, type, alpha, overlaps ? overlap : IntRect{0, 0, 0, 0},
                      copies, nullptr};
    for (int c = 0; c < int(out.channels.size()); ++c) {
        const ChannelMap& m = out.map;
        strip.host_fills &= c == m.red || c == m.green || c == m.blue || c == m.alpha;
    }

    const auto encode = [&](OIIO::ImageOutput& writer, const std::string& name) {
        std::unique_ptr<OIIO::ImageInput> again;
        FileRows rows;
        strip.rows = &rows;
        bool ok = true;
        const std::string said = CaughtLibraryOutput([&] {
            // Every image's header first (OpenEXR writes them all at the start).
            ok = writer.open(name, int(layouts.size()), layouts.data());
            // The host input gives the file's values back only to a file that stores
            // them in the input's types.
            const bool exact = source.exact && StoresAsRead(writer.spec(), out, source.header);
            const bool reread = overlaps && (!copies.others.empty() || (unchanged && !exact));
            if (ok && (reread || layouts.size() > 1)) again = OpenAgain(source);
            if (reread) {
                rows = RowsFromFile(source, *again, type);
            } else if (unchanged) {
                rows = RowsFromHost(source, *frame.input, type);
            }
            ok = ok &&
                 WriteStrips(writer, layouts[0], TypeDescOf(type), [&](int y, int n, uint8_t* to) {
                     FillStrip(strip, image.y + y, n, to);
                 });
            for (size_t i = 1; ok && i < layouts.size(); ++i) {
                const OIIO::ImageSpec& part = layouts[i];
                ok = writer.open(name, part, OIIO::ImageOutput::AppendSubimage) &&
                     WriteStrips(writer, part, part.format, [&](int y, int n, uint8_t* to) {
                         if (!ReadRows(*again, int(i), part, y, n, part.format, to)) {
                             throw Failure(source.path + ": " + FirstLine(again->geterror()));
                         }
                     });
            }
            ok = ok && writer.close();
        });
        if (!ok) throw Failure(path + ": " + WithLibraryOutput(FirstLine(writer.geterror()), said));
        if (again && StampOf(source.path) != source.stamp) {
            throw Failure(source.path + ": changed while its frame was rendered");
        }
    };
    try {
        WriteEncoded(path, encode, complete);
    } catch (const Failure&) {
        // A profile the writer refuses (libpng's checks are stricter than other
        // readers'): the picture is written without it.
        if (!layouts.front().find_attribute("ICCProfile")) throw;
        layouts.front().erase_attribute("ICCProfile.*");  // the profile and its fields
        WriteEncoded(path, encode, complete);
        Note(path + ": the writer refused the input's ICC profile; written without it");
    }
}
