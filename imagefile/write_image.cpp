// Host images to image files, a strip of rows at a time.
#include "imagefile/write_image.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/errors.h"
#include "common/library_output.h"
#include "frame/frame_window.h"
#include "host/pixel_format.h"
#include "host/rect.h"
#include "imagefile/compression.h"
#include "imagefile/file_input.h"
#include "imagefile/file_rows.h"
#include "imagefile/output_format.h"
#include "imagefile/output_layout.h"
#include "imagefile/output_strip.h"
#include "imagefile/sample_types.h"
#include "imagefile/samples.h"
#include "imagefile/upright.h"
#include "output/image_output.h"

namespace {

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

// Whether every pixel of `image` is fully opaque.
bool Opaque(const lumetra::Image& image) {
    bool opaque = true;
    lumetra::WithPixelType(image.depth(), [&]<typename Pixel>() {
        using Traits = PixelTraits<Pixel>;
        for (int y = 0; opaque && y < image.height(); ++y) {
            const auto* row = image.pixels<typename Traits::Channel>(y);
            for (int x = 0; opaque && x < image.width(); ++x)
                opaque = row[size_t(x) * 4] == Traits::kFull;
        }
    });
    return opaque;
}

// Rows of samples into `out`: scanlines, or whole rows of tiles where the writer
// stores tiles (IFF's always does, whatever it is asked). False on failure, said by
// out.geterror().
bool WriteRows(OIIO::ImageOutput& out, const OIIO::ImageSpec& layout, int first, int rows,
               OIIO::TypeDesc type, const void* samples) {
    const int y = layout.y + first;
    if (out.spec().tile_width > 0) {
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
    const OIIO::ImageSpec& stored = out.spec();  // what the writer stores, once open
    const int rows = StripRows(stored, type.size());
    const size_t samples = size_t(layout.width) * rows * layout.nchannels;
    Samples strip(samples * type.size());
    // Float samples of a half file are made half here, in a buffer kept for every
    // strip: handed float, the writer converts each strip into a buffer of its own
    // made afresh.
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

// The image of `drawn` whole, filled as WriteStrips fills it, turned upright and
// written as `upright`: turning needs every row at once.
template <typename Fill>
bool WriteUpright(OIIO::ImageOutput& out, const OIIO::ImageSpec& drawn,
                  const OIIO::ImageSpec& upright, OIIO::TypeDesc type, Fill&& fill) {
    OIIO::ImageBuf picture(OIIO::ImageSpec(drawn.width, drawn.height, drawn.nchannels, type));
    auto* rows = static_cast<uint8_t*>(picture.localpixels());
    const size_t row_bytes = size_t(drawn.width) * drawn.nchannels * type.size();
    const int strip = StripRows(drawn, type.size());
    for (int y = 0; y < drawn.height; y += strip) {
        fill(y, std::min(strip, drawn.height - y), rows + row_bytes * size_t(y));
    }
    const OIIO::ImageBuf turned = TurnedUpright(picture, drawn.get_int_attribute("Orientation", 1));
    const size_t turned_row = size_t(upright.width) * upright.nchannels * type.size();
    Samples samples(turned_row * size_t(upright.height));
    if (turned.has_error() || !turned.get_pixels(turned.roi(), type, samples.data())) return false;
    return WriteStrips(out, upright, type, [&](int y, int n, uint8_t* to) {
        std::memcpy(to, samples.data() + turned_row * size_t(y), turned_row * size_t(n));
    });
}

}  // namespace

void WriteImage(const std::string& path, const RenderedFrame& frame,
                const std::function<void()>& complete) {
    const OutputFormat format = OutputFormatOf(path);
    const FormatTraits& traits = TraitsOf(format.name);
    const SourceImage& source = *frame.source;
    const bool full_size = IsIdentity(frame.downsample_x, frame.downsample_y);
    const IntRect display =
        lumetra::ProxyRect(DisplayOf(source), frame.downsample_x, frame.downsample_y);
    const IntRect window =
        WrittenWindow(format, frame.result.bounds(), display, frame.region, path);
    const lumetra::Image placed =
        window == frame.result.bounds() ? lumetra::Image() : Reframed(frame.result, window);
    const lumetra::Image& image = placed.width() > 0 ? placed : frame.result;

    const AlphaConvention alpha = traits.write_either ? source.alpha : traits.write;
    const bool opaque = !source.had_alpha() && KeepsLayout(source, format) && Opaque(image);
    const OutLayout out = ChannelsFor(source, format, full_size, opaque, path);
    // Straight to straight stays in the file's type; premultiplying is done in float.
    const SampleType type = alpha == source.alpha ? source.carry : SampleType::Float;
    std::vector<OIIO::ImageSpec> layouts{HeaderFor(frame, out, image, format, alpha)};
    ApplyCompression(layouts.front(), format.name, frame.compression);
    const OIIO::ImageSpec drawn = layouts.front();  // as the host image holds the picture
    const bool turn = TurnsUpright(format, drawn);
    if (turn) {
        layouts.front() = UprightLayout(drawn);
        Note(path + ": " + format.name + " keeps no orientation; the picture is written " +
             "turned upright");
    }
    if (!source.parts.empty() && !format.several_images) {
        Note(path + ": " + format.name + " holds one image; the " +
             std::to_string(source.parts.size()) +
             " further image(s) of the input are not written");
    }
    if (format.several_images)
        layouts.insert(layouts.end(), source.parts.begin(), source.parts.end());

    const IntRect data = full_size ? source.pixels.bounds() : IntRect{0, 0, 0, 0};
    const IntRect overlap = Intersect(image.bounds(), data);
    const bool overlaps = !IsEmpty(overlap);
    const FromFile copies = CopiesOf(out);
    const bool unchanged = frame.keep_unchanged && overlaps && alpha == source.alpha;
    OutputStrip strip{frame, image, out, type, alpha, overlap, copies, nullptr};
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
            const auto fill = [&](int y, int n, uint8_t* to) {
                FillStrip(strip, image.y + y, n, to);
            };
            const OIIO::TypeDesc samples = TypeDescOf(type);
            ok = ok && (turn ? WriteUpright(writer, drawn, layouts[0], samples, fill)
                             : WriteStrips(writer, layouts[0], samples, fill));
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
