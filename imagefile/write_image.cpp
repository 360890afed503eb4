// Host images to image files, a strip of rows at a time.
#include "imagefile/write_image.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/errors.h"
#include "common/library_output.h"
#include "frame/frame_window.h"
#include "host/rect.h"
#include "imagefile/compression.h"
#include "imagefile/file_input.h"
#include "imagefile/file_rows.h"
#include "imagefile/output_format.h"
#include "imagefile/output_layout.h"
#include "imagefile/output_strip.h"
#include "imagefile/own_types.h"
#include "imagefile/sample_types.h"
#include "imagefile/samples.h"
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
// each strip's samples (rows from the top) in `type`, or UNKNOWN for every channel's
// own; fill throws Failure for the input.
template <typename Fill>
bool WriteStrips(OIIO::ImageOutput& out, const OIIO::ImageSpec& layout, OIIO::TypeDesc type,
                 Fill&& fill) {
    const size_t pixel_bytes =
        type == OIIO::TypeDesc::UNKNOWN ? layout.pixel_bytes(true) : layout.nchannels * type.size();
    const int rows = StripRows(layout, pixel_bytes / std::max(layout.nchannels, 1));
    const size_t samples = size_t(layout.width) * rows * layout.nchannels;
    Samples strip(size_t(layout.width) * rows * pixel_bytes);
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

// What a further image is copied in: its own type, each channel's where they differ.
OIIO::TypeDesc CopiedAs(const OIIO::ImageSpec& part) {
    return part.channelformats.empty() ? part.format : OIIO::TypeDesc::UNKNOWN;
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
    const OutLayout out = ChannelsFor(source, format, full_size, frame.matte_view, path);
    // Straight to straight stays in the file's type; premultiplying is done in float.
    const SampleType type = alpha == source.alpha ? source.carry : SampleType::Float;
    OIIO::ImageSpec header = HeaderFor(frame, out, image, format, alpha);
    ApplyCompression(header, format.name, frame.compression);
    if (!source.parts.empty() && !format.several_images) {
        Note(path + ": " + format.name + " holds one image; the " +
             std::to_string(source.parts.size()) +
             " further image(s) of the input are not written");
    }
    // The file's images in its order, the picture in its place among them.
    std::vector<OIIO::ImageSpec> layouts =
        format.several_images ? source.parts : std::vector<OIIO::ImageSpec>{};
    const int picture = format.several_images ? source.part : 0;
    layouts.insert(layouts.begin() + picture, header);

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
        const auto reopened = [&]() -> OIIO::ImageInput& {
            if (!again) again = OpenAgain(source);
            return *again;
        };
        // The picture, once the writer is on its image.
        const auto write_picture = [&] {
            // The host input gives the file's values back only to a file that stores
            // them in the input's types.
            const bool exact = source.exact && StoresAsRead(writer.spec(), out, source.header);
            const bool reread = overlaps && (!copies.others.empty() || (unchanged && !exact));
            FileRows rows;
            if (reread) {
                rows = RowsFromFile(source, reopened(), type);
            } else if (unchanged) {
                rows = RowsFromHost(source, *frame.input, type);
            }
            strip.rows = &rows;
            const OwnTypes own = OwnTypesOf(writer.spec(), out, source.header);
            if (!own.needed()) {
                return WriteStrips(
                    writer, header, TypeDescOf(type),
                    [&](int y, int n, uint8_t* to) { FillStrip(strip, image.y + y, n, to); });
            }
            FileRows own_rows;
            if (overlaps) own_rows = RowsInOwnTypes(source, reopened());
            Samples uniform;
            return WriteStrips(
                writer, header, OIIO::TypeDesc::UNKNOWN, [&](int y, int n, uint8_t* to) {
                    uniform.resize(size_t(image.width()) * n * out.channels.size() *
                                   SampleBytes(type));
                    FillStrip(strip, image.y + y, n, uniform.data());
                    ToOwnTypes(own, uniform.data(), TypeDescOf(type), image.width(), n, to);
                    const IntRect rows_of{image.x, image.y + y, image.x + image.width(),
                                          image.y + y + n};
                    if (overlaps) CopyOwnTypes(own, own_rows, overlap, rows_of, to);
                });
        };
        bool ok = true;
        const std::string said = CaughtLibraryOutput([&] {
            // Every image's header first (OpenEXR writes them all at the start).
            ok = writer.open(name, int(layouts.size()), layouts.data());
            for (size_t i = 0; ok && i < layouts.size(); ++i) {
                const OIIO::ImageSpec& part = layouts[i];
                ok = i == 0 || writer.open(name, part, OIIO::ImageOutput::AppendSubimage);
                if (ok && int(i) == picture) {
                    ok = write_picture();
                    continue;
                }
                const OIIO::TypeDesc as = CopiedAs(part);
                ok = ok && WriteStrips(writer, part, as, [&](int y, int n, uint8_t* to) {
                         if (!ReadRows(reopened(), int(i), part, y, n, as, to)) {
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
        if (!header.find_attribute("ICCProfile")) throw;
        header.erase_attribute("ICCProfile.*");  // the profile and its fields
        layouts[picture] = header;
        WriteEncoded(path, encode, complete);
        Note(path + ": the writer refused the input's ICC profile; written without it");
    }
}
