// The unchanged rule's runs: every maximal run of pixels whose alpha bytes the render
// left as they were, against a pixel by pixel comparison, at every depth.
#include "frame/unchanged.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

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

}  // namespace
