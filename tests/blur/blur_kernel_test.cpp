// Tiny exact fixtures: an impulse through the engine, against values worked by hand
// from the box weights (integers round half up after every box).
#include <gtest/gtest.h>

#include <vector>

#include "lumetra/blur/blur.h"
#include "tests/blur/test_worlds.h"

namespace {

using blur_test::Rect;
using blur_test::TestWorld;

template <typename T>
struct Impulse {
    float radius;
    T value;                // at the middle of nine pixels
    std::vector<T> result;  // the nine alphas after the blur
};

// radius 1: one box [1 1 1]/3; radius 0.75: [128 256 128]/512; radius 2: three [1 1 1]/3.
std::vector<Impulse<uint8_t>> Cases(uint8_t) {
    return {
        {1.0f, 255, {0, 0, 0, 85, 85, 85, 0, 0, 0}},
        {1.0f, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 1/3 rounds down
        {1.0f, 2, {0, 0, 0, 1, 1, 1, 0, 0, 0}},  // 2/3 rounds up
        {0.75f, 255, {0, 0, 0, 64, 128, 64, 0, 0, 0}},
        {0.75f, 2, {0, 0, 0, 1, 1, 1, 0, 0, 0}},  // exactly one half: up
        {2.0f, 255, {0, 9, 28, 57, 66, 57, 28, 9, 0}},
        {0.5f, 255, {0, 0, 0, 0, 255, 0, 0, 0, 0}},
    };
}

std::vector<Impulse<uint16_t>> Cases(uint16_t) {
    return {
        {0.75f, 32768, {0, 0, 0, 8192, 16384, 8192, 0, 0, 0}},
        {0.75f, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0}},  // 0.5 up, 0.25 down
        {2.0f, 32768, {0, 1214, 3641, 7282, 8496, 7282, 3641, 1214, 0}},
        {1.0f, 65535, {0, 0, 0, 10923, 10923, 10923, 0, 0, 0}},  // above full counts as full
    };
}

std::vector<Impulse<float>> Cases(float) {
    return {
        {0.75f, 1.0f, {0, 0, 0, 0.25f, 0.5f, 0.25f, 0, 0, 0}},
        {1.0f, 1.0f, {0, 0, 0, 1.0f / 3, 1.0f / 3, 1.0f / 3, 0, 0, 0}},
        {0.75f, -4.0f, {0, 0, 0, -1.0f, -2.0f, -1.0f, 0, 0, 0}},
    };
}

template <typename T>
class BlurKernel : public ::testing::Test {};
TYPED_TEST_SUITE(BlurKernel, blur_test::Depths);

TYPED_TEST(BlurKernel, ImpulseAcrossAndDown) {
    using T = TypeParam;
    for (const Impulse<T>& c : Cases(T())) {
        for (bool across : {true, false}) {
            TestWorld<T> w(across ? Rect{-4, 10, 9, 1} : Rect{10, -4, 1, 9});
            w.alpha(across ? 0 : 10, across ? 10 : 0) = c.value;
            EffectWorld world = w.world();
            ASSERT_EQ(lumetra::BlurAlpha(&world, across ? c.radius : 0.0f, across ? 0.0f : c.radius,
                                         &world, 1),
                      0);
            for (int i = 0; i < 9; ++i) {
                T got = across ? w.alpha(i - 4, 10) : w.alpha(10, i - 4);
                EXPECT_EQ(got, c.result[size_t(i)])
                    << "radius " << c.radius << " value " << +c.value
                    << (across ? " across" : " down") << " at " << i;
            }
        }
    }
}

}  // namespace
