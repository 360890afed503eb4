// Host images as the page takes them.
#include "preview/picture.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/parallel.h>

#include <atomic>
#include <cstring>

#include "common/errors.h"
#include "frame/pixel_convert.h"
#include "host/pixel_format.h"
#include "host/rect.h"

namespace {

constexpr int kPngFilterNone = 8;  // libpng's PNG_FILTER_NONE

// Whether every row from 0 to `height` passes `row_ok`, rows taken on several
// threads: comparing a 4K frame runs at memory's speed, not one core's.
template <typename RowOk>
bool EveryRow(int height, RowOk&& row_ok) {
    // The flag only ever goes from true to false, so threads may set it in any order. Reading it
    // before each row lets the others stop soon after one row fails. `row_ok` runs on several
    // threads at once and must not write shared state; a height of 0 gives true.
    std::atomic<bool> all{true};
    OIIO::parallel_for_chunked(0, height, 0, [&](int64_t top, int64_t bottom) {
        for (int64_t y = top; y < bottom && all.load(std::memory_order_relaxed); ++y) {
            if (!row_ok(int(y))) all = false;
        }
    });
    return all;
}

}  // namespace

// Rows are packed, four bytes a pixel: 1920 x 1080 gives 8,294,400 bytes.
std::string Rgba8(const lumetra::Image& image) {
    std::string samples(size_t(image.width()) * image.height() * 4, '\0');
    HostToFile(image, SampleType::U8, 4, ChannelMap{}, false, samples.data());
    return samples;
}

std::string EncodePng8(const lumetra::Image& image) {
    const std::string samples = Rgba8(image);
    OIIO::ImageSpec layout(image.width(), image.height(), 4, OIIO::TypeDesc::UINT8);
    // Tells the writer that the colour is not multiplied by alpha; otherwise it would take it as
    // premultiplied and divide by alpha.
    layout.attribute("oiio:UnassociatedAlpha", 1);
    // Level 0 stores the samples uncompressed and no row filter runs, so encoding is quick and the
    // file about as large as the samples.
    layout.attribute("png:compressionLevel", 0);
    layout.attribute("png:filter", kPngFilterNone);
    // Declared before `out` so that it outlives the writer, which holds a pointer to it.
    OIIO::Filesystem::IOVecOutput bytes;
    auto out = OIIO::ImageOutput::create("png");
    // The proxy must be set before open, so the bytes go to memory and "screen.png" only names the
    // format. Closing finishes the file, so the buffer is read after it.
    if (!out || !out->set_ioproxy(&bytes) || !out->open("screen.png", layout) ||
        !out->write_image(OIIO::TypeDesc::UINT8, samples.data()) || !out->close()) {
        throw Failure("cannot encode the picture: " + (out ? out->geterror() : OIIO::geterror()));
    }
    return std::string(bytes.buffer().begin(), bytes.buffer().end());
}

std::string Channel8(const lumetra::Image& image, int channel) {
    std::string samples(size_t(image.width()) * image.height(), '\0');
    HostChannelToFile(image, channel, SampleType::U8, samples.data());
    return samples;
}

// Samples are compared at the image's own depth, so a small difference that 8 bits would hide
// still makes the picture not gray.
bool IsOpaqueGray(const lumetra::Image& image) {
    bool gray = true;
    lumetra::WithPixelType(image.depth(), [&]<typename Pixel>() {
        constexpr auto kFull = PixelTraits<Pixel>::kFull;
        gray = EveryRow(image.height(), [&](int y) {
            const Pixel* row = image.pixels<Pixel>(y);
            bool same = true;
            for (int x = 0; x < image.width(); ++x) {
                const Pixel& p = row[x];
                same &= p.alpha == kFull && p.red == p.green && p.red == p.blue;
            }
            return same;
        });
    });
    return gray;
}

// Compares at the same coordinates, not the same row and column, and ignores alpha. Where the
// result reaches beyond the source its colour must be zero; source pixels outside the result are
// not looked at.
bool HasColourOf(const lumetra::Image& result, const lumetra::Image& source) {
    if (result.depth() != source.depth()) return false;
    const IntRect inside = Intersect(result.bounds(), source.bounds());
    bool same = true;
    lumetra::WithPixelType(result.depth(), [&]<typename Pixel>() {
        using Channel = typename PixelTraits<Pixel>::Channel;
        constexpr size_t kColour = 3 * sizeof(Channel);
        static const Channel kNone[3] = {};
        same = EveryRow(result.height(), [&](int row_index) {
            const int y = result.y + row_index;
            const Pixel* row = result.pixels<Pixel>(row_index);
            const bool in_rows = y >= inside.top && y < inside.bottom;
            // Source rows count from its top: with source.y at -5, y = 0 reads row 5. Outside the
            // source's rows the pointer is null, and `in` below keeps it from being used.
            const Pixel* from = in_rows ? source.pixels<Pixel>(y - source.y) : nullptr;
            bool row_same = true;
            for (int x = result.x; x < result.x + result.width(); ++x) {
                const Pixel& p = row[x - result.x];
                const bool in = in_rows && x >= inside.left && x < inside.right;
                // The comparison takes three channels' bytes starting at red, so it relies on red,
                // green and blue lying next to each other in Pixel.
                row_same &= std::memcmp(&p.red, in ? &from[x - source.x].red : kNone, kColour) == 0;
            }
            return row_same;
        });
    });
    return same;
}
