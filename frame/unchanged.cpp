// The pixels a render left alone.
#include "frame/unchanged.h"

#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// 16 bytes of pixels: four 8-bit ones, or one float one as the bits of its channels.
using Block = uint32_t __attribute__((vector_size(16)));
static_assert(std::endian::native == std::endian::little, "8-bit pixels are read as words");

// Where alpha lies in a block of host pixels and in a block of RGBA samples, and how
// the one becomes the other: alpha moved from the first channel to the last.
struct Exact8 {  // a pixel in each lane
    static Block HostAlpha(Block host) { return host & 0xff; }
    static Block RgbaAlpha(Block rgba) { return rgba >> 24; }
    static Block ToRgba(Block host) { return host >> 8 | host << 24; }
};
struct ExactFloat {  // one pixel, a channel in each lane: its alpha in all four
    static Block HostAlpha(Block host) { return __builtin_shufflevector(host, host, 0, 0, 0, 0); }
    static Block RgbaAlpha(Block rgba) { return __builtin_shufflevector(rgba, rgba, 3, 3, 3, 3); }
    static Block ToRgba(Block host) { return __builtin_shufflevector(host, host, 1, 2, 3, 0); }
};

// Whole blocks, without a branch per pixel: the comparison's lanes are all ones where
// the pixel is kept, and select `read` there.
template <typename Exact>
Block Kept(Block host, Block read) {
    const Block same = Block(Exact::HostAlpha(host) == Exact::RgbaAlpha(read));
    return (read & same) | (Exact::ToRgba(host) & ~same);
}

// The result's rows are written once and handed over: aligned blocks go past the
// caches, as an ordinary store would first read each line of memory it writes.
void StoreBlock(uint8_t* to, Block block) {
#if defined(__SSE2__)
    if (reinterpret_cast<uintptr_t>(to) % sizeof(Block) == 0) {
        return _mm_stream_si128(reinterpret_cast<__m128i*>(to), __m128i(block));
    }
#endif
    std::memcpy(to, &block, sizeof block);
}

template <typename Exact>
void UnchangedBytes(const uint8_t* host, const uint8_t* read, size_t bytes, uint8_t* rgba) {
    Block h, r;
    size_t at = 0;
    for (; at + sizeof(Block) <= bytes; at += sizeof(Block)) {
        std::memcpy(&h, host + at, sizeof h);
        std::memcpy(&r, read + at, sizeof r);
        StoreBlock(rgba + at, Kept<Exact>(h, r));
    }
#if defined(__SSE2__)
    _mm_sfence();  // streaming stores are not ordered with others: done before any read
#endif
    if (at == bytes) return;
    // The last pixels, fewer than a block holds, in a block of their own.
    h = r = Block{};
    std::memcpy(&h, host + at, bytes - at);
    std::memcpy(&r, read + at, bytes - at);
    const Block out = Kept<Exact>(h, r);
    std::memcpy(rgba + at, &out, bytes - at);
}

}  // namespace

bool HoldsRgbaExactly(lumetra::Depth depth) { return depth != lumetra::Depth::Sixteen; }

void UnchangedRowToRgba(const lumetra::Image& result, int x, int y, int count, const void* read,
                        void* rgba) {
    const size_t bpp = lumetra::BytesPerPixel(result.depth());
    const uint8_t* host = result.row(y - result.y) + size_t(x - result.x) * bpp;
    const auto* from = static_cast<const uint8_t*>(read);
    auto* to = static_cast<uint8_t*>(rgba);
    switch (result.depth()) {
        case lumetra::Depth::Eight:
            return UnchangedBytes<Exact8>(host, from, size_t(count) * bpp, to);
        case lumetra::Depth::Float:
            return UnchangedBytes<ExactFloat>(host, from, size_t(count) * bpp, to);
        case lumetra::Depth::Sixteen:
            break;
    }
    throw std::invalid_argument(
        "UnchangedRowToRgba: the host does not hold 16-bit samples exactly");
}

void KeepUnchanged(const lumetra::Image& input, lumetra::Image& result) {
    const IntRect overlap = Intersect(input.bounds(), result.bounds());
    const size_t bpp = lumetra::BytesPerPixel(input.depth());
    ForEachUnchangedRun(result, input, overlap, [&](int x, int y, int count) {
        std::memcpy(result.row(y - result.y) + size_t(x - result.x) * bpp,
                    input.row(y - input.y) + size_t(x - input.x) * bpp, size_t(count) * bpp);
    });
}
