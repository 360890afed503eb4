// Parameter values over time, and the one rounding to Fixed.
#include "lumetra/services/keyframes.h"

#include <gtest/gtest.h>

namespace {

using lumetra::Interpolation;
using lumetra::ValueAt;

TEST(Keyframes, SlidersInterpolateAndPopupsHold) {
    const std::vector<lumetra::Keyframe> keys = {{0, 1}, {10, 3}, {20, -1}};
    struct Case {
        double frame, linear, hold;
    };
    const Case cases[] = {
        {-5, 1, 1},  // before the first key: its value
        {0, 1, 1},    {2.5, 1.5, 1},      {10, 3, 3},
        {15, 1, 3},   {19.99, -0.996, 3},  // held until the next key's own frame
        {20, -1, -1}, {99, -1, -1},        // after the last: its value
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ValueAt(keys, Interpolation::Linear, c.frame), c.linear, 1e-9) << c.frame;
        EXPECT_EQ(ValueAt(keys, Interpolation::Hold, c.frame), c.hold) << c.frame;
    }
}

TEST(Keyframes, FixedRoundsToNearest) {
    EXPECT_EQ(lumetra::ToFixed(10.0), 655360);
    EXPECT_EQ(lumetra::ToFixed(-100.0), -6553600);
    EXPECT_EQ(lumetra::ToFixed(0.25), 16384);
    EXPECT_EQ(lumetra::ToFixed(1.4 / 65536), 1);
    EXPECT_EQ(lumetra::ToFixed(1.6 / 65536), 2);
    EXPECT_EQ(lumetra::ToFixed(-1.6 / 65536), -2);
}

}  // namespace
