// Copies between windows, row by row over the overlap.
#include "frame/frame_window.h"

#include <cstring>

#include "host/rect.h"

// A new image is zero-filled, so what the copy does not touch is already transparent black.
lumetra::Image Reframed(const lumetra::Image& image, const IntRect& rect) {
    lumetra::Image out(rect.right - rect.left, rect.bottom - rect.top, image.depth());
    out.x = rect.left;
    out.y = rect.top;
    const IntRect from = image.bounds();
    const IntRect overlap = Intersect(from, rect);
    const size_t bpp = lumetra::BytesPerPixel(image.depth());
    for (int y = overlap.top; y < overlap.bottom; ++y) {
        // Each side counts from its own left edge: with the image at 10 and `rect` at 4, the copy
        // starts 6 pixels into the new row and 0 into the old.
        std::memcpy(out.row(y - rect.top) + size_t(overlap.left - rect.left) * bpp,
                    image.row(y - from.top) + size_t(overlap.left - from.left) * bpp,
                    size_t(Width(overlap)) * bpp);
    }
    return out;
}

IntRect GrownWindow(const IntRect& data, const IntRect& reach, const IntRect& display) {
    const IntRect grown = Intersect(reach, display);
    // The union keeps data lying outside the picture: data -20 to 50, reach -25 to 55 and display
    // 0 to 100 give -20 to 55.
    return IsEmpty(grown) ? data : Union(data, grown);
}

const lumetra::Image& GrownInput(lumetra::Instance& effect, const lumetra::Image& input,
                                 const IntRect& display, const lumetra::RenderOptions& options,
                                 lumetra::Image& grown) {
    const IntRect data = input.bounds();
    const IntRect window = GrownWindow(data, effect.output_bounds(input, options), display);
    // `grown` stays untouched when the window does not change, and the result is then `input`
    // itself, which callers may test by address.
    if (window == data) return input;
    return grown = Reframed(input, window);
}
