// Test images and comparisons.
#include "tests/lumetra/test_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/pixel_format.h"
#include "host/types.h"

namespace testimg {

namespace {

template <typename Pixel>
void Store(Image& image, int x, int y, std::array<double, 4> v) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    constexpr double full = PixelTraits<Pixel>::kFull;
    Pixel& p = image.pixels<Pixel>(y)[x];
    // Indexing from alpha relies on the pixel's four channels lying side by side in the same order
    // as the array, alpha first.
    Channel* c = &p.alpha;
    for (int i = 0; i < 4; ++i) {
        // Floating channels keep values outside 0..1 as they are; integer ones are clamped first,
        // so they cannot wrap. With a full value of 255, 0.5 becomes 127.5 and rounds to 128.
        if constexpr (std::is_floating_point_v<Channel>) {
            c[i] = Channel(v[size_t(i)]);
        } else {
            c[i] = Channel(std::lround(std::clamp(v[size_t(i)], 0.0, 1.0) * full));
        }
    }
}

template <typename Pixel>
std::array<double, 4> Load(const Image& image, int x, int y) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    constexpr double full = PixelTraits<Pixel>::kFull;
    const Pixel& p = image.pixels<Pixel>(y)[x];
    const Channel* c = &p.alpha;
    // The floating branch of Store does not scale, yet this divides for every type, so a round
    // trip needs a full value of 1 for floating pixels.
    return {c[0] / full, c[1] / full, c[2] / full, c[3] / full};
}

uint32_t Next(uint32_t& state) {
    // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same sequence everywhere.
    // The caller's state advances with each call, and the low 8 bits are dropped from the result.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

}  // namespace

void SetPixel(Image& image, int x, int y, std::array<double, 4> argb) {
    WithPixelType(image.depth(), [&]<typename Pixel>() { Store<Pixel>(image, x, y, argb); });
}

std::array<double, 4> GetPixel(const Image& image, int x, int y) {
    std::array<double, 4> argb{};
    WithPixelType(image.depth(), [&]<typename Pixel>() { argb = Load<Pixel>(image, x, y); });
    return argb;
}

Image Pattern(int width, int height, Depth depth, uint32_t seed) {
    Image image(width, height, depth);
    uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double u = (x + 0.5) / width, v = (y + 0.5) / height;
            // Alpha is 1 up to a distance of 0.15 from (0.4, 0.5) and falls linearly to 0 at 0.4,
            // in units of the image's size.
            double blob = std::clamp(1.6 - 4.0 * std::hypot(u - 0.4, v - 0.5), 0.0, 1.0);
            bool block = u > 0.65 && u < 0.9 && v > 0.15 && v < 0.6;
            // Drawn for every pixel, used or not, so changing the alpha regions does not shift the
            // colors of later pixels.
            double noise = (Next(state) % 1000) / 1000.0;
            double alpha = block ? 1.0 : (u > 0.8 && v > 0.8 ? noise : blob);
            // Braces evaluate their elements left to right, which fixes the order of the two
            // draws.
            SetPixel(image, x, y,
                     {alpha, (Next(state) % 1000) / 999.0, u, (Next(state) % 1000) / 999.0});
        }
    }
    return image;
}

Image Disc(int width, int height, Depth depth, double cx, double cy, double radius) {
    Image image(width, height, depth);
    constexpr int kSub = 8;  // coverage from 8 x 8 samples per pixel
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int inside = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    // Samples sit at the centres of an 8 x 8 grid, and pixel x spans x to x + 1,
                    // so a centre of 8 lies on the border between pixels 7 and 8.
                    double px = x + (sx + 0.5) / kSub - cx, py = y + (sy + 0.5) / kSub - cy;
                    inside += px * px + py * py < radius * radius;
                }
            }
            // Coverage goes into alpha alone: 32 of 64 samples inside gives 0.5, with the color
            // left unscaled.
            SetPixel(image, x, y, {double(inside) / (kSub * kSub), 0.8, 0.4, 0.2});
        }
    }
    return image;
}

std::string FirstDifference(const Image& whole, const Image& part) {
    if (whole.depth() != part.depth()) return "depths differ";
    size_t bpp = lumetra::BytesPerPixel(part.depth());
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            // Both images carry an origin: column 3 of a part placed at x = 10 is column 18 of a
            // whole placed at -5.
            int wx = x + part.x - whole.x, wy = y + part.y - whole.y;
            if (wx < 0 || wy < 0 || wx >= whole.width() || wy >= whole.height()) {
                return "pixel (" + std::to_string(x + part.x) + ", " + std::to_string(y + part.y) +
                       ") lies outside the whole image";
            }
            // Comparing bytes tells 0.0 from -0.0 in float images and accepts NaNs with identical
            // bits.
            if (std::memcmp(part.row(y) + size_t(x) * bpp, whole.row(wy) + size_t(wx) * bpp, bpp)) {
                auto a = GetPixel(whole, wx, wy), b = GetPixel(part, x, y);
                return "pixel (" + std::to_string(x + part.x) + ", " + std::to_string(y + part.y) +
                       "): alpha " + std::to_string(a[0]) + " vs " + std::to_string(b[0]);
            }
        }
    }
    return "";
}

std::string DepthName(Depth depth) { return std::to_string(int(depth)) + "-bit"; }

}  // namespace testimg
