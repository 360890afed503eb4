// The choke amount as radius and window, against the worked values.
#include "choke/choke_window.h"

#include <gtest/gtest.h>

#include <limits>

#include "host/codes.h"

namespace {

struct WindowCase {
    Fixed choke;
    RationalScale dx, dy;
    int32_t black, white;
    double radius;
};

HostInData ScaledBy(RationalScale dx, RationalScale dy) {
    HostInData in{};
    in.downsample_x = dx;
    in.downsample_y = dy;
    return in;
}

constexpr RationalScale kFull{1, 1};
constexpr RationalScale kHalf{1, 2};

TEST(ChokeWindow, WorkedValues) {
    const WindowCase cases[] = {
        // full resolution: truncation shows at +-5, one step wide at +-100
        {0, kFull, kFull, 0, 255, 0.0},
        {16384, kFull, kFull, 0, 255, 0.25},
        {-16384, kFull, kFull, 0, 255, 0.25},
        {65536, kFull, kFull, 127, 255, 1.0},
        {-65536, kFull, kFull, 0, 128, 1.0},
        {327680, kFull, kFull, 203, 242, 5.0},
        {-327680, kFull, kFull, 12, 51, 5.0},
        {655360, kFull, kFull, 213, 232, 10.0},
        {-655360, kFull, kFull, 22, 41, 10.0},
        {6553600, kFull, kFull, 222, 223, 100.0},
        {-6553600, kFull, kFull, 31, 32, 100.0},
        // downsampled: the radius follows the mean factor, the window does not
        {655360, kHalf, kHalf, 213, 232, 5.0},
        {655360, kFull, kHalf, 213, 232, 7.5},
        {-327680, kFull, kHalf, 12, 51, 3.75},
        // a zero denominator counts as full resolution
        {655360, {1, 0}, {1, 0}, 213, 232, 10.0},
        {655360, {1, 0}, kHalf, 213, 232, 7.5},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "choke " << c.choke << " at " << c.dx.num << "/"
                                        << c.dx.den << " x " << c.dy.num << "/" << c.dy.den);
        const HostInData in = ScaledBy(c.dx, c.dy);
        int32_t black = -1, white = -1;
        double radius = -1.0;
        EXPECT_EQ(ComputeChokeWindow(&in, c.choke, &black, &white, &radius), ERR_NONE);
        EXPECT_EQ(black, c.black);
        EXPECT_EQ(white, c.white);
        EXPECT_DOUBLE_EQ(radius, c.radius);
    }
}

// A denominator with its top bit set is a large positive number, so the factor is
// a little above 0, not a little below it.
TEST(ChokeWindow, TopBitDenominatorIsUnsigned) {
    const HostInData in = ScaledBy({1, 0x80000000u}, kFull);
    int32_t black = 0, white = 0;
    double radius = 0.0;
    ComputeChokeWindow(&in, 655360, &black, &white, &radius);
    EXPECT_GT(radius, 5.0);
    EXPECT_NEAR(radius, 5.0, 1e-8);
}

TEST(ChokeWindow, WindowStaysOrderedForEveryAmount) {
    const Fixed amounts[] = {
        std::numeric_limits<Fixed>::min(), -6553600, -65537, -1, 0, 1, 2, 65535, 3276800,
        std::numeric_limits<Fixed>::max()};
    const HostInData in = ScaledBy(kFull, kFull);
    for (Fixed choke : amounts) {
        SCOPED_TRACE(choke);
        int32_t black = -1, white = -1;
        double radius = -1.0;
        ComputeChokeWindow(&in, choke, &black, &white, &radius);
        EXPECT_LE(0, black);
        EXPECT_LT(black, white);
        EXPECT_LE(white, 255);
        EXPECT_GE(radius, 0.0);
    }
}

// The pre-render wants the radius alone and hands one location for both ends.
TEST(ChokeWindow, SharedLevelLocationStillGivesTheRadius) {
    const HostInData in = ScaledBy(kFull, kHalf);
    int32_t level = 0;
    double radius = 0.0;
    EXPECT_EQ(ComputeChokeWindow(&in, -655360, &level, &level, &radius), ERR_NONE);
    EXPECT_DOUBLE_EQ(radius, 7.5);
}

}  // namespace
