// The pixels a render left alone.
#include "frame/unchanged.h"

#include <cstring>

std::vector<uint8_t> SameAlpha(const lumetra::Image& a, const lumetra::Image& b,
                               const IntRect& rect) {
    const int width = int(Width(rect));
    std::vector<uint8_t> same(size_t(width) * size_t(Height(rect)));
    lumetra::WithPixelType(a.depth(), [&]<typename Pixel>() {
        using H = typename PixelTraits<Pixel>::Channel;
        for (int y = rect.top; y < rect.bottom; ++y) {
            const H* pa = a.pixels<H>(y - a.y) + size_t(rect.left - a.x) * 4;
            const H* pb = b.pixels<H>(y - b.y) + size_t(rect.left - b.x) * 4;
            uint8_t* row = same.data() + size_t(y - rect.top) * width;
            // Bytes, not values: NaN alpha that stayed NaN is unchanged too.
            for (int x = 0; x < width; ++x)
                row[x] = std::memcmp(pa + 4 * x, pb + 4 * x, sizeof(H)) == 0;
        }
    });
    return same;
}

void KeepUnchanged(const lumetra::Image& input, lumetra::Image& result) {
    const IntRect overlap = Intersect(input.bounds(), result.bounds());
    const size_t bpp = lumetra::BytesPerPixel(input.depth());
    ForEachUnchangedRun(result, input, overlap, [&](int x, int y, int count) {
        std::memcpy(result.row(y - result.y) + size_t(x - result.x) * bpp,
                    input.row(y - input.y) + size_t(x - input.x) * bpp, size_t(count) * bpp);
    });
}
