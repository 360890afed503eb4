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
#include "imagefile/own_types.h"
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
// each strip's samples (rows from the top) in `type`, or UNKNOWN for every channel's
// own; fill throws Failure for the input.
template <typename Fill>
bool WriteStrips(OIIO::ImageOutput& out, const OIIO::ImageSpec& layout, OIIO::TypeDesc type,
                 Fill&& fill) {
    const OIIO::ImageSpec& stored = out.spec();  // what the writer stores, once open
    const size_t pixel_bytes =
        type == OIIO::TypeDesc::UNKNOWN ? layout.pixel_bytes(true) : layout.nchannels * type.size();
    const int rows = StripRows(stored, pixel_bytes / std::max(layout.nchannels, 1));
    const size_t samples = size_t(layout.width) * rows * layout.nchannels;
    Samples strip(size_t(layout.width) * rows * pixel_bytes);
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

// What a further image is copied in: its own type, each channel's where they differ.
OIIO::TypeDesc CopiedAs(const OIIO::ImageSpec& part) {
    return part.channelformats.empty() ? part.format : OIIO::TypeDesc::UNKNOWN;
}

// One rendered image of the output, planned before the writer opens.
struct ImagePlan {
    const RenderedFrame* frame = nullptr;
    lumetra::Image placed;  // the result on the window written, where that differs
    AlphaConvention alpha = AlphaConvention::Straight;
    OutLayout out;
    SampleType type = SampleType::Float;
    OIIO::ImageSpec drawn;   // its header as the host image holds the picture
    OIIO::ImageSpec header;  // as written: turned upright where the format needs it
    bool turn = false;
    IntRect overlap;  // of the image and the file's data window; empty for none
    FromFile copies;
    const lumetra::Image& image() const { return placed.width() > 0 ? placed : frame->result; }
};

ImagePlan PlanFor(const RenderedFrame& frame, const OutputFormat& format, const std::string& path) {
    const SourceImage& source = *frame.source;
    ImagePlan plan;
    plan.frame = &frame;
    const bool full_size = IsIdentity(frame.downsample_x, frame.downsample_y);
    const IntRect display =
        lumetra::ProxyRect(DisplayOf(source), frame.downsample_x, frame.downsample_y);
    const IntRect window =
        WrittenWindow(format, frame.result.bounds(), display, frame.region, path);
    if (window != frame.result.bounds()) plan.placed = Reframed(frame.result, window);
    const lumetra::Image& image = plan.image();

    const FormatTraits& traits = TraitsOf(format.name);
    plan.alpha = traits.write_either ? source.alpha : traits.write;
    const bool opaque = !source.had_alpha() && KeepsLayout(source, format) && Opaque(image);
    plan.out = ChannelsFor(source, format, full_size, opaque, frame.matte_view, path);
    // Straight to straight stays in the file's type; premultiplying is done in float.
    plan.type = plan.alpha == source.alpha ? source.carry : SampleType::Float;
    plan.drawn = HeaderFor(frame, plan.out, image, format, plan.alpha);
    ApplyCompression(plan.drawn, format.name, frame.compression);
    plan.turn = TurnsUpright(format, plan.drawn);
    plan.header = plan.turn ? UprightLayout(plan.drawn) : plan.drawn;
    const IntRect data = full_size ? source.pixels.bounds() : IntRect{0, 0, 0, 0};
    plan.overlap = Intersect(image.bounds(), data);
    plan.copies = CopiesOf(plan.out);
    return plan;
}

// The planned image into `writer`, open at it. Where it takes samples from the
// file as read, the file is opened again into `again`. Channels float would round
// go to the writer in their own types, copied from the file as read.
bool WritePlanned(OIIO::ImageOutput& writer, const ImagePlan& plan,
                  std::unique_ptr<OIIO::ImageInput>& again) {
    const RenderedFrame& frame = *plan.frame;
    const SourceImage& source = *frame.source;
    const lumetra::Image& image = plan.image();
    const bool overlaps = !IsEmpty(plan.overlap);
    const bool unchanged = frame.keep_unchanged && overlaps && plan.alpha == source.alpha;
    OutputStrip strip{frame,      image,        plan.out,    plan.type,
                      plan.alpha, plan.overlap, plan.copies, nullptr};
    for (int c = 0; c < int(plan.out.channels.size()); ++c) {
        const ChannelMap& m = plan.out.map;
        strip.host_fills &= c == m.red || c == m.green || c == m.blue || c == m.alpha;
    }
    // The host input gives the file's values back only to a file that stores them in
    // the input's types.
    const bool exact = source.exact && StoresAsRead(writer.spec(), plan.out, source.header);
    const bool reread = overlaps && (!plan.copies.others.empty() || (unchanged && !exact));
    const auto reopened = [&]() -> OIIO::ImageInput& {
        if (!again) again = OpenAgain(source);
        return *again;
    };
    FileRows rows;
    strip.rows = &rows;
    if (reread) {
        rows = RowsFromFile(source, reopened(), plan.type);
    } else if (unchanged) {
        rows = RowsFromHost(source, *frame.input, plan.type);
    }
    const auto fill = [&](int y, int n, uint8_t* to) { FillStrip(strip, image.y + y, n, to); };
    const OIIO::TypeDesc samples = TypeDescOf(plan.type);
    const OwnTypes own =
        plan.turn ? OwnTypes{} : OwnTypesOf(writer.spec(), plan.out, source.header);
    if (!own.needed()) {
        return plan.turn ? WriteUpright(writer, plan.drawn, plan.header, samples, fill)
                         : WriteStrips(writer, plan.header, samples, fill);
    }
    FileRows own_rows;
    if (overlaps) own_rows = RowsInOwnTypes(source, reopened());
    Samples uniform;
    return WriteStrips(
        writer, plan.header, OIIO::TypeDesc::UNKNOWN, [&](int y, int n, uint8_t* to) {
            uniform.resize(size_t(image.width()) * n * plan.out.channels.size() * samples.size());
            fill(y, n, uniform.data());
            ToOwnTypes(own, uniform.data(), samples, image.width(), n, to);
            const IntRect rows_of{image.x, image.y + y, image.x + image.width(), image.y + y + n};
            if (overlaps) CopyOwnTypes(own, own_rows, plan.overlap, rows_of, to);
        });
}

}  // namespace

void WriteImage(const std::string& path, const RenderedFrame& frame,
                const std::function<void()>& complete) {
    const OutputFormat format = OutputFormatOf(path);
    const SourceImage& source = *frame.source;
    // The rendered images and the file's further images as they are, in the file's
    // order: a file has further images of one kind or the other (read_image.h).
    std::vector<ImagePlan> plans{PlanFor(frame, format, path)};
    const size_t further = frame.alike.size() + source.parts.size();
    // A stereo pair is written whole or not at all.
    const std::string view = source.header.get_string_attribute("view");
    if (!frame.alike.empty() && !view.empty() && !format.several_images) {
        throw Failure(path + ": " + format.name + " holds one image, and the input's " +
                      std::to_string(frame.alike.size() + 1) +
                      " views are written together or not at all");
    }
    if (further > 0 && !format.several_images) {
        Note(path + ": " + format.name + " holds one image; the " + std::to_string(further) +
             " further image(s) of the input are not written");
    }
    if (format.several_images) {
        for (const RenderedFrame& alike : frame.alike)
            plans.push_back(PlanFor(alike, format, path));
    }
    if (plans.front().turn) {
        Note(path + ": " + format.name + " keeps no orientation; the picture is written " +
             "turned upright");
    }
    // Each image of the output: the plan it is written from (its index), or -1 for a
    // further image of the file, copied from the file's image of the same index.
    std::vector<int> planned{0};
    std::vector<OIIO::ImageSpec> layouts{plans.front().header};
    if (format.several_images) {
        planned.clear();
        layouts.clear();
        const size_t images = plans.size() + source.parts.size();
        for (size_t i = 0, part = 0; i < images; ++i) {
            const auto plan = std::find_if(plans.begin(), plans.end(), [&](const ImagePlan& p) {
                return size_t(p.frame->source->subimage) == i;
            });
            const bool rendered = plan != plans.end();
            planned.push_back(rendered ? int(plan - plans.begin()) : -1);
            layouts.push_back(rendered ? plan->header : source.parts.at(part++));
        }
    }
    const size_t picture = size_t(std::find(planned.begin(), planned.end(), 0) - planned.begin());

    const auto encode = [&](OIIO::ImageOutput& writer, const std::string& name) {
        std::vector<std::unique_ptr<OIIO::ImageInput>> again(plans.size() + 1);
        bool ok = true;
        const std::string said = CaughtLibraryOutput([&] {
            // Every image's header first (OpenEXR writes them all at the start).
            ok = writer.open(name, int(layouts.size()), layouts.data());
            std::unique_ptr<OIIO::ImageInput>& file = again.back();
            for (size_t i = 0; ok && i < layouts.size(); ++i) {
                const OIIO::ImageSpec& part = layouts[i];
                ok = i == 0 || writer.open(name, part, OIIO::ImageOutput::AppendSubimage);
                if (ok && planned[i] >= 0) {
                    ok = WritePlanned(writer, plans[planned[i]], again[planned[i]]);
                    continue;
                }
                if (ok && !file) file = OpenAgain(source);
                const OIIO::TypeDesc as = CopiedAs(part);
                ok = ok && WriteStrips(writer, part, as, [&](int y, int n, uint8_t* to) {
                         if (!ReadRows(*file, int(i), part, y, n, as, to)) {
                             throw Failure(source.path + ": " + FirstLine(file->geterror()));
                         }
                     });
            }
            ok = ok && writer.close();
        });
        if (!ok) throw Failure(path + ": " + WithLibraryOutput(FirstLine(writer.geterror()), said));
        const bool read_again =
            std::any_of(again.begin(), again.end(), [](const auto& in) { return in != nullptr; });
        if (read_again && StampOf(source.path) != source.stamp) {
            throw Failure(source.path + ": changed while its frame was rendered");
        }
    };
    try {
        WriteEncoded(path, encode, complete);
    } catch (const Failure&) {
        // A profile the writer refuses (libpng's checks are stricter than other
        // readers'): the picture is written without it.
        if (!layouts[picture].find_attribute("ICCProfile")) throw;
        layouts[picture].erase_attribute("ICCProfile.*");  // the profile and its fields
        WriteEncoded(path, encode, complete);
        Note(path + ": the writer refused the input's ICC profile; written without it");
    }
}
