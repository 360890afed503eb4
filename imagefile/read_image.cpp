// Image files to host images, a strip of rows at a time.
#include "imagefile/read_image.h"

#include <algorithm>

#include "common/errors.h"
#include "common/library_output.h"
#include "host/rect.h"
#include "imagefile/file_input.h"
#include "imagefile/frame_facts.h"
#include "imagefile/missing_data.h"
#include "imagefile/sample_types.h"
#include "imagefile/samples.h"

namespace {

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

// The image `in` is at, image `subimage` of the file at `path`.
SourceImage ReadPicture(OIIO::ImageInput& in, int subimage, const std::string& path,
                        std::optional<lumetra::Depth> depth, const InputLimits& limits,
                        const FrameUse& use, const NewImage& new_image) {
    const OIIO::ImageSpec layout = LayoutOf(in, path);
    CheckLayout(layout, in.format_name(), path, depth, limits, use);

    SourceImage source;
    source.header = layout;
    source.format = in.format_name();
    source.path = path;
    source.subimage = subimage;
    source.roles = RolesOf(layout, source.format, path);
    const bool said_straight = layout.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
    source.alpha = !source.had_alpha() || said_straight ? AlphaConvention::Straight
                                                        : TraitsOf(source.format).read;
    const bool premultiplied = source.alpha == AlphaConvention::Premultiplied;
    // Premultiplied samples are divided in float, whatever the file holds.
    source.carry = CarryOf(layout, premultiplied);

    const lumetra::Depth host = depth.value_or(DepthOf(layout.format));
    const int rows = StripRows(layout, SampleBytes(source.carry));
    Samples strip(size_t(layout.width) * rows * layout.nchannels * SampleBytes(source.carry));
    bool ok = true, undone = true;
    const std::string said = CaughtLibraryOutput([&] {
        for (int y = 0; ok && y < layout.height; y += rows) {
            const int n = std::min(rows, layout.height - y);
            ok = ReadRows(in, subimage, layout, y, n, TypeDescOf(source.carry), strip.data());
            // The host image once the file has given pixels: a reader that decodes
            // the whole image first has found a file that lies about its size.
            if (ok && y == 0) {
                source.pixels = MakeImage(new_image, layout.width, layout.height, host, use.margin);
                source.pixels.x = layout.x;
                source.pixels.y = layout.y;
            }
            if (ok) {
                undone &= FileToHost(strip.data(), source.carry, layout.nchannels, source.roles.map,
                                     premultiplied, source.pixels, y, n);
            }
        }
    });
    if (!ok) throw Failure(path + ": " + WithLibraryOutput(ReasonOf(path, in), said));
    CheckNothingMissing(path, in, MissingFrom::Rows);
    source.exact = undone && GivesBackExactly(layout, source.roles.map, host, premultiplied);
    return source;
}

}  // namespace

SourceImage ReadImage(const std::string& path, std::optional<lumetra::Depth> depth,
                      const InputLimits& limits, const FrameUse& use, const NewImage& new_image) {
    const ReadDeadline deadline(path, limits.read_seconds);
    const auto stamp = StampOf(path);
    auto in = OpenInput(path, depth, limits);
    CheckRenderedCost(*in, path, depth, limits, use);
    const std::string format = in->format_name();
    const std::vector<int> pictures = PicturesOf(*in, format, path);
    SourceImage source = ReadPicture(*in, pictures.front(), path, depth, limits, use, new_image);
    for (int sub = 0; in->seek_subimage(sub, 0); ++sub) {
        if (sub == source.subimage) continue;
        if (std::find(pictures.begin(), pictures.end(), sub) != pictures.end()) {
            source.alike.push_back(ReadPicture(*in, sub, path, depth, limits, use, {}));
            continue;
        }
        CheckLayout(in->spec(), format, path, depth, limits, use);
        source.parts.push_back(in->spec());
    }
    CheckNothingMissing(path, *in, MissingFrom::FurtherImages);
    if (stamp) {
        source.stamp = *stamp;
        for (SourceImage& alike : source.alike) alike.stamp = *stamp;
    }
    return source;
}

IntRect DisplayOf(const SourceImage& source) {
    const OIIO::ImageSpec& h = source.header;
    return Offset({0, 0, h.full_width, h.full_height}, h.full_x, h.full_y);
}
