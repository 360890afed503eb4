// File samples to host pixels and back: depth scaling, channel order, and the one
// place where premultiplied files meet the host's straight alpha.
#include "frame/pixel_convert.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "host/types.h"

namespace {

// The value that means full coverage, in a file and in the host: 16-bit files use
// the whole range, 16-bit worlds stop at 32768.
template <typename T>
struct Full;
template <>
struct Full<uint8_t> {
    static constexpr uint8_t file = 255;
    static constexpr uint8_t host = kFull8;
};
// The one integer type whose two scales differ, so a 16-bit sample is rescaled even between a
// 16-bit file and a 16-bit host.
template <>
struct Full<uint16_t> {
    static constexpr uint16_t file = 65535;
    static constexpr uint16_t host = kFull16;
};
template <>
struct Full<float> {
    static constexpr float file = 1.0f;
    static constexpr float host = kFullFloat;
};

// v on a scale where `from` is full, onto one where `to` is full. Integers round
// half up in exact arithmetic; floats clamp to 0..1 before they become integers
// (NaN becomes 0) and pass unclamped between float scales.
template <typename D, typename S>
D Rescale(S v, S from, D to) {
    if constexpr (std::is_integral_v<S> && std::is_integral_v<D>) {
        // 16 bits by 16 bits fit 32 bits, which vector units multiply and divide.
        static_assert(sizeof(S) <= 2 && sizeof(D) <= 2);
        if constexpr (std::is_same_v<S, D>) {
            // Same type and same full value: the sample passes through without arithmetic.
            if (from == to) return v;
        }
        // Adding half the divisor first rounds half up: host 16384 of 32768 onto 65535 is 32767.5
        // and becomes 32768. The largest sum, 65535 * 65535 + 32767, still fits uint32_t.
        return D((uint32_t(v) * to + from / 2u) / from);
    } else if constexpr (std::is_integral_v<S>) {
        // Dividing first makes a full sample exactly 1, and so exactly `to`.
        return D(v) / D(from) * to;
    } else if constexpr (std::is_integral_v<D>) {
        // The order of the tests matters: NaN fails `v > 0` and becomes 0, while infinity fails `v
        // < from` and becomes 1. With 0.5 onto 255, the next line truncates 128.0 to 128.
        const double unit = v > 0 ? (v < from ? double(v) / from : 1.0) : 0.0;
        return D(unit * to + 0.5);
    } else {
        // On equal scales the value is not even divided, so negatives, values above 1 and NaN stay
        // as they are.
        return from == to ? D(v) : D(v / from * to);
    }
}

// The order must match exactly; four channels in another order take the general loop.
bool IsRgba(int channels, const ChannelMap& map) {
    return channels == 4 && map.red == 0 && map.green == 1 && map.blue == 2 && map.alpha == 3;
}

// Straight RGBA, the common layout, with the channels where the compiler sees them,
// so the loops run in vector units at the speed of memory.
template <typename H, typename F>
void RgbaRowToHost(const F* __restrict in, int width, H* __restrict out) {
    constexpr F file = Full<F>::file;
    constexpr H host = Full<H>::host;
    for (int x = 0; x < width; ++x) {
        // The host keeps alpha first: file samples R, G, B, A land as A, R, G, B.
        out[4 * x] = Rescale<H>(in[4 * x + 3], file, host);
        for (int c = 0; c < 3; ++c) out[4 * x + 1 + c] = Rescale<H>(in[4 * x + c], file, host);
    }
}

// The reverse of RgbaRowToHost. `in` and `out` must not overlap, as __restrict promises the
// compiler.
template <typename F, typename H>
void HostRowToRgba(const H* __restrict in, int width, F* __restrict out) {
    constexpr F file = Full<F>::file;
    constexpr H host = Full<H>::host;
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) out[4 * x + c] = Rescale<F>(in[4 * x + 1 + c], host, file);
        out[4 * x + 3] = Rescale<F>(in[4 * x], host, file);
    }
}

// False when a premultiplied pixel's color is not given back by Premultiply::AsRead.
template <typename H, typename F>
bool FileRowToHost(const F* in, int width, int channels, ChannelMap map, bool premultiplied,
                   H* out) {
    constexpr F file = Full<F>::file;
    constexpr H host = Full<H>::host;
    // Straight pixels only: nothing is divided here, so there is nothing that could fail to be
    // undone.
    if (!premultiplied && IsRgba(channels, map)) {
        RgbaRowToHost(in, width, out);
        return true;
    }
    bool undone = true;
    for (int x = 0; x < width; ++x, in += channels, out += 4) {
        // A file without alpha reads as fully opaque.
        const F alpha = map.alpha >= 0 ? in[map.alpha] : file;
        // A matte alone has no colour: black under it.
        const F color[3] = {map.red >= 0 ? in[map.red] : F(0),
                            map.green >= 0 ? in[map.green] : F(0),
                            map.blue >= 0 ? in[map.blue] : F(0)};
        if (premultiplied) {
            const float a = Rescale<float>(alpha, file, 1.0f);
            for (int c = 0; c < 3; ++c) {
                const float v = Rescale<float>(color[c], file, 1.0f);
                // Color 0.2 at alpha 0.4 becomes straight 0.5. At alpha 0 there is nothing to
                // divide by, and the color stays as stored.
                const float straight = a > 0 ? v / a : v;
                // A large color over a tiny alpha can overflow to infinity; the stored color is
                // then kept undivided.
                out[1 + c] = Rescale<H>(std::isfinite(straight) ? straight : v, 1.0f, host);
                // Only pixels that were divided count, and only where the stored color was finite.
                // An infinite alpha, or a quotient that overflowed, cannot be multiplied back to
                // the color read.
                if (a > 0 && std::isfinite(v))
                    undone &= std::isfinite(a) && std::isfinite(straight);
            }
            out[0] = Rescale<H>(a, 1.0f, host);
        } else {
            for (int c = 0; c < 3; ++c) out[1 + c] = Rescale<H>(color[c], file, host);
            out[0] = Rescale<H>(alpha, file, host);
        }
    }
    return undone;
}

// The way back from FileRowToHost. Channels of the file that `map` does not name are not written,
// so they keep what the caller's buffer held.
template <typename F, typename H>
void HostRowToFile(const H* in, int width, int channels, ChannelMap map, Premultiply premultiply,
                   F* out) {
    constexpr F file = Full<F>::file;
    constexpr H host = Full<H>::host;
    if (premultiply == Premultiply::No && IsRgba(channels, map)) {
        HostRowToRgba(in, width, out);
        return;
    }
    const int color[3] = {map.red, map.green, map.blue};
    for (int x = 0; x < width; ++x, in += 4, out += channels) {
        const float a = Rescale<float>(in[0], host, 1.0f);
        // AsRead follows the division made on reading: color 0.3 at alpha 0 was not divided, so it
        // is written as 0.3, where Yes writes 0.
        const bool times_alpha = premultiply == Premultiply::Yes ||
                                 (premultiply == Premultiply::AsRead && a > 0 && std::isfinite(a));
        for (int c = 0; c < 3; ++c) {
            if (color[c] < 0) continue;
            // The product is formed in float and rounded once, on its way to the file's type.
            out[color[c]] = times_alpha
                                ? Rescale<F>(Rescale<float>(in[1 + c], host, 1.0f) * a, 1.0f, file)
                                : Rescale<F>(in[1 + c], host, file);
        }
        // Taken from the host sample rather than from `a`, so integer alpha keeps the exact
        // integer path.
        if (map.alpha >= 0) out[map.alpha] = Rescale<F>(in[0], host, file);
    }
}

// One dispatch per side: the host depth, then the file's sample type.
template <typename Fn>
void WithHostType(lumetra::Depth depth, Fn&& fn) {
    // The value passed to `fn` carries only its type, which the callers recover with decltype.
    lumetra::WithPixelType(depth,
                           [&]<typename Pixel>() { fn(typename PixelTraits<Pixel>::Channel{}); });
}

// Calls `fn` once with a zero of the sample's type. Each SampleType needs its case here: without
// one, `fn` is not called and the conversion does nothing.
template <typename Fn>
void WithSampleType(SampleType type, Fn&& fn) {
    switch (type) {
        case SampleType::U8:
            return fn(uint8_t{});
        case SampleType::U16:
            return fn(uint16_t{});
        case SampleType::Float:
            return fn(float{});
    }
}

}  // namespace

size_t SampleBytes(SampleType type) {
    size_t bytes = 0;
    WithSampleType(type, [&](auto f) { bytes = sizeof f; });
    return bytes;
}

// `samples` holds `rows` rows without padding, the first of which goes to image row `first`; the
// caller keeps `first + rows` within the image. False as soon as one row reports a color that
// cannot be given back, though the remaining rows are still converted.
bool FileToHost(const void* samples, SampleType type, int channels, const ChannelMap& map,
                bool premultiplied, lumetra::Image& image, int first, int rows) {
    bool undone = true;
    WithHostType(image.depth(), [&](auto h) {
        using H = decltype(h);
        WithSampleType(type, [&](auto f) {
            using F = decltype(f);
            const F* in = static_cast<const F*>(samples);
            // Widened before the multiplication, so large images do not overflow int.
            const size_t row = size_t(image.width()) * channels;
            for (int y = 0; y < rows; ++y) {
                undone &= FileRowToHost(in + row * y, image.width(), channels, map, premultiplied,
                                        image.pixels<H>(first + y));
            }
        });
    });
    return undone;
}

bool FileToHost(const void* samples, SampleType type, int channels, const ChannelMap& map,
                bool premultiplied, lumetra::Image& image) {
    return FileToHost(samples, type, channels, map, premultiplied, image, 0, image.height());
}

// `rect` is in layer coordinates, like the image's x and y, and must lie within the image: nothing
// is clipped. The rows are written without padding, starting with the rect's top.
void HostToFile(const lumetra::Image& image, const IntRect& rect, SampleType type, int channels,
                const ChannelMap& map, Premultiply premultiply, void* samples) {
    WithHostType(image.depth(), [&](auto h) {
        using H = decltype(h);
        WithSampleType(type, [&](auto f) {
            using F = decltype(f);
            F* out = static_cast<F*>(samples);
            const int width = rect.right - rect.left;
            const size_t row = size_t(width) * channels;
            for (int y = rect.top; y < rect.bottom; ++y) {
                // From layer to image coordinates, four channels a pixel: with the image at x -5
                // and the rect at 0, the row starts 20 channels in.
                const H* in = image.pixels<H>(y - image.y) + size_t(rect.left - image.x) * 4;
                HostRowToFile(in, width, channels, map, premultiply,
                              out + row * size_t(y - rect.top));
            }
        });
    });
}

// Writes one channel as a plane of its own, row after row without gaps. `channel` is the host's
// index: 0 for alpha, 1 to 3 for red, green and blue.
void HostChannelToFile(const lumetra::Image& image, int channel, SampleType type, void* samples) {
    WithHostType(image.depth(), [&](auto h) {
        using H = decltype(h);
        WithSampleType(type, [&](auto f) {
            using F = decltype(f);
            F* out = static_cast<F*>(samples);
            for (int y = 0; y < image.height(); ++y) {
                // Starts on the wanted channel and then steps whole pixels, so it stays on that
                // channel.
                const H* in = image.pixels<H>(y) + channel;
                for (int x = 0; x < image.width(); ++x, in += 4) {
                    *out++ = Rescale<F>(*in, Full<H>::host, Full<F>::file);
                }
            }
        });
    });
}

void HostToFile(const lumetra::Image& image, SampleType type, int channels, const ChannelMap& map,
                bool premultiply, void* samples) {
    // The image's own place in the layer, which the other overload subtracts again, so an offset
    // image is written from its first pixel.
    const IntRect all{image.x, image.y, image.x + image.width(), image.y + image.height()};
    HostToFile(image, all, type, channels, map, premultiply ? Premultiply::Yes : Premultiply::No,
               samples);
}
