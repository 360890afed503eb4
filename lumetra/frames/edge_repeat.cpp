// The repeat edge: rows of the frame extended by their end pixels, and the top
// and bottom rows repeated above and below.
#include "frames/edge_repeat.h"

#include <algorithm>
#include <cstring>

namespace lumetra {

void RepeatEdges(const Image& layer, const IntRect& rect, const EffectWorld& to) {
    const size_t bpp = BytesPerPixel(layer.depth());
    // The frame columns this rectangle holds; outside them the end pixels repeat.
    const int inner_left = std::clamp(layer.x, rect.left, rect.right);
    const int inner_right = std::clamp(layer.bounds().right, inner_left, rect.right);
    for (int y = 0; y < Height(rect); ++y) {
        const int from_y = std::clamp(rect.top + y, layer.y, layer.y + layer.height() - 1);
        const uint8_t* src = layer.row(from_y - layer.y);
        uint8_t* dst = static_cast<uint8_t*>(to.data) + y * to.row_bytes;
        const uint8_t* first = src;
        const uint8_t* last = src + size_t(layer.width() - 1) * bpp;
        for (int x = rect.left; x < inner_left; ++x) {
            std::memcpy(dst + size_t(x - rect.left) * bpp, first, bpp);
        }
        uint8_t* inner = dst + size_t(inner_left - rect.left) * bpp;
        const uint8_t* from = src + size_t(inner_left - layer.x) * bpp;
        if (inner_right > inner_left && inner != from) {
            std::memcpy(inner, from, size_t(inner_right - inner_left) * bpp);
        }
        for (int x = std::max(inner_right, rect.left); x < rect.right; ++x) {
            std::memcpy(dst + size_t(x - rect.left) * bpp, last, bpp);
        }
    }
}

}  // namespace lumetra
