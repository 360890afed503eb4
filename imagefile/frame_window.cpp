// Copies between windows, row by row over the overlap.
#include "imagefile/frame_window.h"

#include <algorithm>
#include <cstring>

#include "imagefile/read_image.h"

// Both rectangles share layer coordinates, so each row offset is taken from its own image's
// corner: an image over x 0..100 put on -20..120 is read from pixel 0 and written from pixel 20.
lumetra::Image Reframed(const lumetra::Image& image, const IntRect& rect) {
    lumetra::Image out(rect.right - rect.left, rect.bottom - rect.top, image.depth());
    out.x = rect.left;
    out.y = rect.top;
    const IntRect from = BoundsOf(image);
    const int left = std::max(from.left, rect.left), right = std::min(from.right, rect.right);
    const int top = std::max(from.top, rect.top), bottom = std::min(from.bottom, rect.bottom);
    // A negative width would wrap to a huge size_t in memcpy; an empty height just skips the loop.
    if (right <= left) return out;
    const size_t bpp = lumetra::BytesPerPixel(image.depth());
    for (int y = top; y < bottom; ++y) {
        std::memcpy(out.row(y - rect.top) + size_t(left - rect.left) * bpp,
                    image.row(y - from.top) + size_t(left - from.left) * bpp,
                    size_t(right - left) * bpp);
    }
    return out;
}

IntRect GrownWindow(const IntRect& data, const IntRect& reach, const IntRect& display) {
    const IntRect grown{std::max(reach.left, display.left), std::max(reach.top, display.top),
                        std::min(reach.right, display.right),
                        std::min(reach.bottom, display.bottom)};
    // Without this, an empty overlap could still stretch the window: data 0..100, reach 200..250
    // and display 0..120 give 200..120, whose right edge would widen the data to 120.
    if (grown.right <= grown.left || grown.bottom <= grown.top) return data;
    return {std::min(data.left, grown.left), std::min(data.top, grown.top),
            std::max(data.right, grown.right), std::max(data.bottom, grown.bottom)};
}

const lumetra::Image& GrownInput(lumetra::Instance& effect, const SourceImage& source,
                                 const lumetra::RenderOptions& options, lumetra::Image& grown) {
    const IntRect data = BoundsOf(source.pixels);
    const IntRect window =
        GrownWindow(data, effect.output_bounds(source.pixels, options), DisplayOf(source));
    if (SameRect(window, data)) return source.pixels;
    // The result refers to `grown` here and to `source` above, so both must outlive its use.
    return grown = Reframed(source.pixels, window);
}
