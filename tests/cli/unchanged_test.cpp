// The unchanged rule's runs: every maximal run of pixels whose alpha bytes the render
// left as they were, against a pixel by pixel comparison, at every depth; and the rule
// in one pass with the conversion, against the conversion and that comparison.
#include "frame/unchanged.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "frame/pixel_convert.h"

namespace {

using PixelRun = std::tuple<int, int, int>;  // x, y, count

// Sets pixel x, y's alpha (layer coordinates) to `value` in the image's channel type.
void SetAlpha(lumetra::Image& image, int x, int y, double value) {
    lumetra::WithPixelType(image.depth(), [&]<typename Pixel>() {
        using H = typename PixelTraits<Pixel>::Channel;
        image.pixels<H>(y - image.y)[size_t(x - image.x) * 4] = H(value);
    });
}

bool SameBytes(const lumetra::Image& a, const lumetra::Image& b, int x, int y) {
    const size_t size = lumetra::BytesPerPixel(a.depth()) / 4;
    return std::memcmp(a.row(y - a.y) + size_t(x - a.x) * 4 * size,
                       b.row(y - b.y) + size_t(x - b.x) * 4 * size, size) == 0;
}

// Rows of the input's alpha, and the result's where it differs: rows all kept, none
// kept, alternating, runs at random, and for float the same NaN (kept) and -0 under
// 0 (changed). The result is placed 5, 3 into the input, as a region's is.
TEST(Unchanged, RunsAreTheMaximalRunsOfSameAlpha) {
    for (lumetra::Depth depth :
         {lumetra::Depth::Eight, lumetra::Depth::Sixteen, lumetra::Depth::Float}) {
        const int width = 150, rows = 6;
        lumetra::Image input(width, rows + 3, depth);
        lumetra::Image result(width - 5, rows, depth);
        result.x = 5;
        result.y = 3;
        std::mt19937 random(7);
        for (int y = 3; y < 3 + rows; ++y) {
            for (int x = 5; x < width; ++x) {
                const double a = double(random() % 200);
                SetAlpha(input, x, y, a);
                const bool same = y == 3 || (y == 5 && x % 2) || (y >= 6 && random() % 7 < 4);
                SetAlpha(result, x, y, same ? a : a + 1);
            }
        }
        if (depth == lumetra::Depth::Float) {
            SetAlpha(input, 40, 8, NAN);
            SetAlpha(result, 40, 8, NAN);
            SetAlpha(input, 41, 8, 0.0);
            SetAlpha(result, 41, 8, -0.0);
        }
        const IntRect rect = Intersect(input.bounds(), result.bounds());

        std::vector<PixelRun> expected;
        for (int y = rect.top; y < rect.bottom; ++y) {
            for (int x = rect.left; x < rect.right;) {
                int end = x;
                while (end < rect.right && SameBytes(result, input, end, y)) ++end;
                if (end > x) expected.emplace_back(x, y, end - x);
                x = std::max(end, x + 1);
            }
        }
        std::vector<PixelRun> runs;
        ForEachUnchangedRun(result, input, rect,
                            [&](int x, int y, int count) { runs.emplace_back(x, y, count); });
        EXPECT_EQ(runs, expected) << "depth " << int(depth);
        EXPECT_EQ(std::get<2>(runs.front()), width - 5);  // the row kept whole: one run
    }
}

// Rows of random straight samples read into a host image, and a result of that image
// in which some alphas and every color changed, as a render with the fill colour
// leaves it: each pixel comes out as the samples had it where its alpha is the same
// bits, else as HostToFile writes the result's. Rows of 1 to 9 pixels, a block's
// worth and less, end where the blocks do and where they do not; for float, the same
// NaN alpha is kept and -0 under 0 is not. The result is placed 3, 2 into the layer.
template <typename T>
void CheckUnchangedRows(lumetra::Depth depth, SampleType type) {
    std::mt19937 random(11);
    const auto sample = [&] {
        const unsigned v = random() % 256;
        return std::is_same_v<T, float> ? T(float(v) / 255) : T(v);
    };
    for (int width = 1; width <= 9; ++width) {
        SCOPED_TRACE(width);
        std::vector<T> read(size_t(width) * 4);
        for (T& v : read) v = sample();
        if constexpr (std::is_same_v<T, float>) {
            if (width >= 3) read[3] = NAN, read[7] = 0.0f;  // pixels 0 and 1
        }
        lumetra::Image result(width, 1, depth);
        FileToHost(read.data(), type, 4, ChannelMap{}, false, result);
        result.x = 3;
        result.y = 2;
        std::vector<int> kept;
        for (int x = 0; x < width; ++x) kept.push_back(random() % 3 != 0);
        if (std::is_same_v<T, float> && width >= 3) kept[0] = 1, kept[1] = 0;
        for (int x = 0; x < width; ++x) {
            T* p = result.pixels<T>(0) + size_t(x) * 4;
            for (int c = 1; c < 4; ++c) p[c] = T(p[c] + T(1));
            if (!kept[size_t(x)]) p[0] = T(p[0] + T(1));
        }
        if constexpr (std::is_same_v<T, float>) {
            if (width >= 3) result.pixels<T>(0)[4] = -0.0f;
        }
        std::vector<T> converted(read.size()), expected(read.size());
        HostToFile(result, type, 4, ChannelMap{}, false, converted.data());
        for (int x = 0; x < width; ++x) {
            const auto& from = kept[size_t(x)] ? read : converted;
            std::copy_n(from.begin() + x * 4, 4, expected.begin() + x * 4);
        }
        std::vector<T> got(read.size());
        UnchangedRowToRgba(result, 3, 2, width, read.data(), got.data());
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(T)), 0);
    }
}

TEST(Unchanged, InOnePassWithTheConversion) {
    CheckUnchangedRows<uint8_t>(lumetra::Depth::Eight, SampleType::U8);
    CheckUnchangedRows<float>(lumetra::Depth::Float, SampleType::Float);
}

}  // namespace
