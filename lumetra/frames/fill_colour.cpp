// Push-pull on a float pyramid of straight colour with a 0/1 weight per pixel.
#include "frames/fill_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace lumetra {

namespace {

// Gives pixels of zero alpha a colour taken from the visible pixels around them, in place. Fill
// builds a stack of levels, Base for the frame itself and then Pull halving it until one pixel is
// left, and walks back down with Push, each level filling the one below. The seen flags steer both
// ways: Pull averages over seen pixels alone, and Push writes where the flag is still 0, then sets
// it. The image itself is written last, from the finest level.
struct Level {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;     // 3 per pixel
    std::vector<uint8_t> seen;  // 1 where the colour is known
};

template <typename Pixel>
using ChannelOf = typename PixelTraits<Pixel>::Channel;

template <typename Pixel>
float Unit(ChannelOf<Pixel> v) {
    return v / float(PixelTraits<Pixel>::kFull);
}

template <typename Pixel>
ChannelOf<Pixel> FromUnit(float v) {
    // Float values pass unclamped, so colours above 1 keep their strength.
    if constexpr (std::is_same_v<Pixel, PixelFloat>) {
        return v;
    } else {
        // Both tests are written so that NaN falls through to 0, since the cast below needs a
        // value in range.
        const float clamped = v > 0 ? (v < 1 ? v : 1) : 0;
        return ChannelOf<Pixel>(clamped * PixelTraits<Pixel>::kFull + 0.5f);
    }
}

// Non-finite alpha and colour count as not visible, so they spread nothing.
template <typename Pixel>
Level Base(const Image& image) {
    Level l{image.width(), image.height(), {}, {}};
    l.rgb.resize(size_t(l.width) * l.height * 3);
    l.seen.resize(size_t(l.width) * l.height);
    for (int y = 0; y < l.height; ++y) {
        const ChannelOf<Pixel>* row = image.pixels<ChannelOf<Pixel>>(y);
        for (int x = 0; x < l.width; ++x) {
            const size_t i = size_t(y) * l.width + x;
            // Channel 0 is alpha; the three colours follow it.
            bool seen = Unit<Pixel>(row[4 * x]) > 0;
            for (int c = 0; c < 3; ++c) {
                l.rgb[3 * i + c] = Unit<Pixel>(row[4 * x + 1 + c]);
                seen = seen && std::isfinite(l.rgb[3 * i + c]);
            }
            l.seen[i] = seen;
        }
    }
    return l;
}

Level Pull(const Level& fine) {
    // Halving rounds up, so an odd last column or row gets a coarse pixel of its own: widths run
    // 5, 3, 2, 1. A side of 1 stays 1 while the other shrinks.
    Level l{(fine.width + 1) / 2, (fine.height + 1) / 2, {}, {}};
    l.rgb.assign(size_t(l.width) * l.height * 3, 0);
    l.seen.assign(size_t(l.width) * l.height, 0);
    for (int y = 0; y < l.height; ++y) {
        for (int x = 0; x < l.width; ++x) {
            float sum[3] = {0, 0, 0};
            int count = 0;
            for (int fy = 2 * y; fy < std::min(2 * y + 2, fine.height); ++fy) {
                for (int fx = 2 * x; fx < std::min(2 * x + 2, fine.width); ++fx) {
                    const size_t f = size_t(fy) * fine.width + fx;
                    if (!fine.seen[f]) continue;
                    for (int c = 0; c < 3; ++c) sum[c] += fine.rgb[3 * f + c];
                    ++count;
                }
            }
            const size_t i = size_t(y) * l.width + x;
            if (count == 0) continue;
            // Divided by the known pixels, not by 4: a single known pixel among four hands up its
            // colour undimmed.
            for (int c = 0; c < 3; ++c) l.rgb[3 * i + c] = sum[c] / count;
            l.seen[i] = 1;
        }
    }
    return l;
}

// An unknown fine pixel takes the coarse colour bilinearly at its centre, over the
// known coarse pixels around it, so fills are smooth rather than blocky.
void Push(const Level& coarse, Level& fine) {
    for (int y = 0; y < fine.height; ++y) {
        // The centre of fine row y, in coarse rows, is (y + 0.5) / 2 - 0.5. Row 3 gives 1.25:
        // three quarters of coarse row 1 and one quarter of row 2. Row 0 gives -0.25, which the
        // clamps turn into row 0 alone.
        const float v = (y - 0.5f) / 2;
        const int y0 = std::clamp(int(std::floor(v)), 0, coarse.height - 1);
        const int y1 = std::min(y0 + 1, coarse.height - 1);
        const float fy = std::clamp(v - y0, 0.0f, 1.0f);
        for (int x = 0; x < fine.width; ++x) {
            const size_t i = size_t(y) * fine.width + x;
            if (fine.seen[i]) continue;
            const float u = (x - 0.5f) / 2;
            const int x0 = std::clamp(int(std::floor(u)), 0, coarse.width - 1);
            const int x1 = std::min(x0 + 1, coarse.width - 1);
            const float fx = std::clamp(u - x0, 0.0f, 1.0f);
            const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
            const float wx[2] = {1 - fx, fx}, wy[2] = {1 - fy, fy};
            float sum[3] = {0, 0, 0}, weight = 0;
            for (int b = 0; b < 2; ++b) {
                for (int a = 0; a < 2; ++a) {
                    const size_t p = size_t(ys[b]) * coarse.width + xs[a];
                    // Unknown coarse pixels weigh nothing, and dividing by the summed weight makes
                    // up for them. Their colour is the 0 that Pull left.
                    const float w = coarse.seen[p] ? wx[a] * wy[b] : 0;
                    for (int c = 0; c < 3; ++c) sum[c] += w * coarse.rgb[3 * p + c];
                    weight += w;
                }
            }
            if (weight <= 0) continue;
            for (int c = 0; c < 3; ++c) fine.rgb[3 * i + c] = sum[c] / weight;
            fine.seen[i] = 1;
        }
    }
}

template <typename Pixel>
void Fill(Image& image) {
    std::vector<Level> levels;
    levels.push_back(Base<Pixel>(image));
    while (levels.back().width > 1 || levels.back().height > 1) {
        // Pull returns a finished level before push_back may move the vector's storage, so its
        // reference to the last level stays valid while it reads.
        levels.push_back(Pull(levels.back()));
    }
    // One seen pixel anywhere makes the top seen, so an unseen top means there is no colour to
    // spread.
    if (!levels.back().seen[0]) return;
    // Coarse to fine matters: each level is completely filled before the next finer one samples
    // it.
    for (size_t l = levels.size() - 1; l > 0; --l) Push(levels[l], levels[l - 1]);
    const Level& base = levels.front();
    for (int y = 0; y < image.height(); ++y) {
        ChannelOf<Pixel>* row = image.pixels<ChannelOf<Pixel>>(y);
        for (int x = 0; x < image.width(); ++x) {
            // Tests alpha again rather than seen: a visible pixel with a non-finite colour was
            // filled in the pyramid but keeps its own values here.
            if (Unit<Pixel>(row[4 * x]) > 0) continue;
            const size_t i = size_t(y) * base.width + x;
            for (int c = 0; c < 3; ++c) row[4 * x + 1 + c] = FromUnit<Pixel>(base.rgb[3 * i + c]);
        }
    }
}

}  // namespace

void FillColourUnderZeroAlpha(Image& image) {
    // An empty frame would leave the top level without the pixel that Fill looks at.
    if (image.width() < 1 || image.height() < 1) return;
    WithPixelType(image.depth(), [&]<typename Pixel>() { Fill<Pixel>(image); });
}

}  // namespace lumetra
