// The proxy's area filter on tiny layers whose expected pixels are worked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "lumetra/lumetra.h"
#include "tests/lumetra/test_images.h"

namespace {

using lumetra::ShrinkLayer;
using testimg::GetPixel;
using testimg::SetPixel;

TEST(Proxy, SizeIsCeilingOfTheScaledSize) {
    EXPECT_EQ(lumetra::ProxySize(100, {1, 2}), 50);
    EXPECT_EQ(lumetra::ProxySize(101, {1, 2}), 51);
    EXPECT_EQ(lumetra::ProxySize(10, {2, 3}), 7);
    EXPECT_EQ(lumetra::ProxySize(1, {1, 4}), 1);
}

// Starts round down, also left of and above the origin, where integer division in
// C++ would round toward zero; checked against floor in doubles, exact here.
TEST(Proxy, StartIsTheFloorOfTheScaledStartOnBothSidesOfZero) {
    const RationalScale factors[] = {{1, 2}, {2, 3}, {1, 4}, {3, 7}, {1, 65536}};
    for (RationalScale f : factors) {
        for (int32_t start : {-100001, -101, -100, -7, -3, -1, 0, 1, 3, 7, 100, 101, 100001}) {
            EXPECT_EQ(lumetra::ProxyStart(start, f), std::floor(double(start) * f.num / f.den))
                << start << " at " << f.num << "/" << f.den;
        }
    }
}

TEST(Proxy, BoundsOfALayerLeftOfAndAboveTheOrigin) {
    lumetra::Image layer(5, 3, lumetra::Depth::Eight);
    layer.x = -5;
    layer.y = -3;
    // x: floor(-5 / 2) = -3, width ceil(5 / 2) = 3; y: floor(-3 * 2 / 3) = -2, ceil(2).
    const IntRect at = lumetra::ProxyBounds(layer, {1, 2}, {2, 3});
    EXPECT_EQ(at.left, -3);
    EXPECT_EQ(at.top, -2);
    EXPECT_EQ(at.right, 0);
    EXPECT_EQ(at.bottom, 0);
    EXPECT_EQ(ShrinkLayer(layer, {1, 2}, {2, 3}, 1).x, -3);
}

// A rectangle's proxy: the start floored, the side rounded up, in 64 bits, against
// long double (exact at these sizes); sides past int32 and inverted ones too.
TEST(Proxy, RectStartsAtTheFloorAndSpansTheCeilingOfItsSide) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const IntRect rects[] = {{-5, -3, 0, 0},
                             {3, 7, 10, 8},
                             {kMin, -1, kMax, 1},
                             {kMax - 4, 0, kMax, 3},
                             {kMin, kMin, kMin + 3, kMin + 1},
                             {10, 10, 4, 12}};
    const RationalScale factors[] = {{1, 1}, {1, 2}, {2, 3}, {3, 7}, {1, 65536}};
    for (const IntRect& r : rects) {
        for (size_t i = 0; i < std::size(factors); ++i) {
            const RationalScale fx = factors[i], fy = factors[(i + 2) % std::size(factors)];
            const auto scaled = [](int64_t v, RationalScale f) {
                return static_cast<long double>(v) * f.num / f.den;
            };
            const auto side = [](int32_t lo, int32_t hi) {
                return std::max<int64_t>(0, int64_t(hi) - lo);
            };
            const long double left = std::floor(scaled(r.left, fx));
            const long double top = std::floor(scaled(r.top, fy));
            const long double right = left + std::ceil(scaled(side(r.left, r.right), fx));
            const long double bottom = top + std::ceil(scaled(side(r.top, r.bottom), fy));
            const IntRect at = lumetra::ProxyRect(r, fx, fy);
            SCOPED_TRACE(testing::Message()
                         << r.left << "," << r.top << " to " << r.right << "," << r.bottom << " at "
                         << fx.num << "/" << fx.den << " x " << fy.num << "/" << fy.den);
            EXPECT_EQ(at.left, left);
            EXPECT_EQ(at.top, top);
            EXPECT_EQ(at.right, right);
            EXPECT_EQ(at.bottom, bottom);
        }
    }
}

// Placed where its right edge would pass int32, an image's bounds stop at the end.
TEST(Proxy, BoundsOfAnImageAtTheEndOfTheCoordinates) {
    lumetra::Image layer(5, 3, lumetra::Depth::Eight);
    layer.x = std::numeric_limits<int32_t>::max() - 2;
    layer.y = -7;
    EXPECT_EQ(layer.bounds(), (IntRect{layer.x, -7, std::numeric_limits<int32_t>::max(), -4}));
}

TEST(Proxy, HalfSizeAveragesEachTwoByTwoBlock) {
    for (auto depth : testimg::kDepths) {
        SCOPED_TRACE(testimg::DepthName(depth));
        lumetra::Image layer(4, 2, depth);
        // Opaque pixels of 0.2, 0.4, 0.6, 0.8 red give 0.5; alpha 0, 1, 1, 0 gives 0.5.
        const double red[] = {0.2, 0.4, 0.6, 0.8};
        for (int i = 0; i < 4; ++i) SetPixel(layer, i % 2, i / 2, {1, red[i], 0, 0});
        const double alpha[] = {0, 1, 1, 0};
        for (int i = 0; i < 4; ++i) SetPixel(layer, 2 + i % 2, i / 2, {alpha[i], 0.25, 0.5, 1});
        auto proxy = ShrinkLayer(layer, {1, 2}, {1, 2}, 1);
        ASSERT_EQ(proxy.width(), 2);
        ASSERT_EQ(proxy.height(), 1);
        double tolerance = depth == lumetra::Depth::Float ? 1e-6 : 1.0 / 255;
        auto left = GetPixel(proxy, 0, 0), right = GetPixel(proxy, 1, 0);
        EXPECT_NEAR(left[0], 1, tolerance);
        EXPECT_NEAR(left[1], 0.5, tolerance);
        EXPECT_NEAR(right[0], 0.5, tolerance);
        EXPECT_NEAR(right[2], 0.5, tolerance);
    }
}

// Straight colors: a transparent pixel's color must not bleed into the mean.
TEST(Proxy, ColorIsWeightedByAlpha) {
    lumetra::Image layer(2, 1, lumetra::Depth::Eight);
    SetPixel(layer, 0, 0, {1, 0, 1, 0});  // opaque green
    SetPixel(layer, 1, 0, {0, 1, 0, 0});  // transparent red
    auto p = GetPixel(ShrinkLayer(layer, {1, 2}, {1, 1}, 1), 0, 0);
    EXPECT_EQ(p[0], 128 / 255.0);  // 127.5 rounds half up
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 1);
}

// At 2/3 a proxy pixel covers 1.5 layer pixels: weights 1 and 0.5, exact.
TEST(Proxy, FractionalFactorWeighsPartialPixels) {
    lumetra::Image layer(3, 1, lumetra::Depth::Sixteen);
    SetPixel(layer, 0, 0, {0.0, 0, 0, 0});
    SetPixel(layer, 1, 0, {0.75, 0, 0, 0});
    SetPixel(layer, 2, 0, {0.375, 0, 0, 0});
    auto proxy = ShrinkLayer(layer, {2, 3}, {1, 1}, 1);
    ASSERT_EQ(proxy.width(), 2);
    EXPECT_EQ(proxy.pixels<Pixel16>(0)[0].alpha, 8192);   // (0 + 0.5 x 24576) / 1.5
    EXPECT_EQ(proxy.pixels<Pixel16>(0)[1].alpha, 16384);  // (0.5 x 24576 + 12288) / 1.5
}

// The part of the last proxy pixel beyond the layer does not dim it.
TEST(Proxy, EdgePixelsAverageOnlyTheLayer) {
    lumetra::Image layer(3, 3, lumetra::Depth::Eight);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) SetPixel(layer, x, y, {1, 1, 1, 1});
    auto proxy = ShrinkLayer(layer, {1, 2}, {1, 2}, 0);
    ASSERT_EQ(proxy.width(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(proxy.pixels<Pixel8>(y)[x].alpha, 255);
}

}  // namespace
