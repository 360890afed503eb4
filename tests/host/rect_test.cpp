// The rectangle algebra against pixel sets counted one by one, and at the ends of
// the int32 range.
#include "host/rect.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

// gtest finds this printer by the namespace of IntRect, so it has to stay outside the unnamed
// namespace below; PrintToString goes through it too, which gives the failure messages and traces
// their readable edges.
void PrintTo(const IntRect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
// Area saturates here, since the area of the widest rectangle does not fit a signed 64-bit count.
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr IntRect kZero{0, 0, 0, 0};

// Every rectangle with edges in [-2, 2], inverted ones included, and the pixels
// of the 4 x 4 grid they can hold.
constexpr int kLow = -2, kHigh = 2, kSide = kHigh - kLow;
using Pixels = std::bitset<kSide * kSide>;

// Five values for each of four edges give 625 rectangles, so the pair loop in the test below makes
// 390,625 comparisons.
std::vector<IntRect> SmallRects() {
    std::vector<IntRect> rects;
    for (int l = kLow; l <= kHigh; ++l)
        for (int t = kLow; t <= kHigh; ++t)
            for (int r = kLow; r <= kHigh; ++r)
                for (int b = kLow; b <= kHigh; ++b) rects.push_back({l, t, r, b});
    return rects;
}

// Right and bottom are exclusive, so an inverted or zero-width rectangle sets no bit. {0, 0, 1, 1}
// sets the single bit (0 + 2) * 4 + 0 + 2 = 10.
Pixels PixelsOf(const IntRect& rect) {
    Pixels p;
    for (int y = kLow; y < kHigh; ++y)
        for (int x = kLow; x < kHigh; ++x)
            if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom)
                p.set((y - kLow) * kSide + x - kLow);
    return p;
}

// The smallest rectangle holding the pixels; the zero rectangle for none.
IntRect BoxOf(const Pixels& p) {
    if (p.none()) return kZero;
    // Starts inside out, so the first pixel found replaces all four edges.
    IntRect box{kHigh, kHigh, kLow, kLow};
    for (int i = 0; i < kSide * kSide; ++i) {
        if (!p.test(i)) continue;
        // Undoes the index of PixelsOf: bit 10 gives x = 10 % 4 - 2 = 0 and y = 10 / 4 - 2 = 0.
        // The + 1 below then makes the far edges exclusive again.
        const int x = i % kSide + kLow, y = i / kSide + kLow;
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
               std::max(box.bottom, y + 1)};
    }
    return box;
}

// ASSERT stops at the first mismatch, so one broken function does not print a failure for each of
// the many pairs.
TEST(Rect, SetOperationsMatchPixelSets) {
    const std::vector<IntRect> rects = SmallRects();
    std::vector<Pixels> pixels;
    for (const IntRect& r : rects) pixels.push_back(PixelsOf(r));
    for (size_t i = 0; i < rects.size(); ++i) {
        const IntRect& a = rects[i];
        const Pixels& pa = pixels[i];
        const IntRect box = BoxOf(pa);
        ASSERT_EQ(IsEmpty(a), pa.none()) << testing::PrintToString(a);
        ASSERT_EQ(Area(a), int64_t(pa.count())) << testing::PrintToString(a);
        // Sides are compared only where there are pixels: an empty rectangle may still have one
        // side above zero, such as {0, 1, 2, 1} with width 2, while its box is all zeros.
        if (!pa.none()) {
            ASSERT_EQ(Width(a), box.right - box.left) << testing::PrintToString(a);
            ASSERT_EQ(Height(a), box.bottom - box.top) << testing::PrintToString(a);
        }
        // Starts at 0 and not at i, because Clamped and Contains depend on the order of their
        // arguments.
        for (size_t j = 0; j < rects.size(); ++j) {
            const IntRect& b = rects[j];
            const Pixels& pb = pixels[j];
            const auto pair = [&] {
                return testing::PrintToString(a) + " with " + testing::PrintToString(b);
            };
            // An empty intersection must be exactly the zero rectangle, whatever edges the inputs
            // had.
            ASSERT_EQ(Intersect(a, b), BoxOf(pa & pb)) << pair();
            // Compared by pixels only, so the edges Clamped gives to an empty result are left
            // open.
            ASSERT_EQ(PixelsOf(Clamped(a, b)), pa & pb) << pair();
            // An empty operand adds nothing to the union, wherever its edges lie: {2, 2, -2, -2}
            // with {0, 0, 1, 1} gives {0, 0, 1, 1}.
            ASSERT_EQ(Union(a, b), BoxOf(pa | pb)) << pair();
            ASSERT_EQ(Contains(a, b), (pb & ~pa).none()) << pair();
        }
    }
}

// Offset adds dx and dy to both edges of an axis; Grown subtracts them from left and top and adds
// them to right and bottom. Growing {1, 2, 3, 4} by 10, -20 gives {-9, 22, 13, -16}.
struct EdgeCase {
    const char* what;
    IntRect in;
    int32_t dx, dy;
    IntRect offset, grown;
};

// Each edge saturates on its own, so a move at the end of the range can change the size: right
// kMax - 1 moved by 5 stops at kMax while left goes from 0 to 5.
TEST(Rect, EdgesStopAtTheInt32Range) {
    const EdgeCase cases[] = {
        {"plain", {1, 2, 3, 4}, 10, -20, {11, -18, 13, -16}, {-9, 22, 13, -16}},
        {"inverted keeps its edges", {5, 5, 1, 1}, 1, 1, {6, 6, 2, 2}, {4, 4, 2, 2}},
        {"right at the top end", {0, 0, kMax - 1, 10}, 5, 0, {5, 0, kMax, 10}, {-5, 0, kMax, 10}},
        {"left at the bottom end",
         {kMin + 2, kMin, 0, 0},
         -5,
         -1,
         {kMin, kMin, -5, -1},
         {kMin + 7, kMin + 1, -5, -1}},
        {"whole range",
         {kMin, kMin, kMax, kMax},
         kMax,
         kMax,
         {-1, -1, kMax, kMax},
         {kMin, kMin, kMax, kMax}},
        {"shrunk past itself", {0, 0, 4, 4}, -3, -2, {-3, -2, 1, 2}, {3, 2, 1, 2}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Offset(c.in, c.dx, c.dy), c.offset);
        EXPECT_EQ(Grown(c.in, c.dx, c.dy), c.grown);
    }
}

struct SizeCase {
    IntRect r;
    int64_t width, height, area;
};

TEST(Rect, SizesCountedIn64Bits) {
    // The cast comes before the subtraction, which would overflow in int32.
    constexpr int64_t kSpan = int64_t(kMax) - kMin;  // 2^32 - 1
    const SizeCase cases[] = {
        {{kMin, 0, kMax, 1}, kSpan, 1, kSpan},
        {{0, kMin, 1, kMax}, 1, kSpan, kSpan},
        {{-65536, -65536, 65536, 65536}, 131072, 131072, int64_t(1) << 34},
        {{kMin, kMin, kMax, kMax}, kSpan, kSpan, kMax64},  // (2^32 - 1)^2 saturates
        {{kMin, 7, kMax, 7}, kSpan, 0, 0},
        {{kMax, 0, kMin, 5}, 0, 5, 0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.r));
        EXPECT_EQ(Width(c.r), c.width);
        EXPECT_EQ(Height(c.r), c.height);
        EXPECT_EQ(Area(c.r), c.area);
    }
}

TEST(Rect, TouchingEdgesShareNothing) {
    const IntRect a{0, 0, 10, 10}, right_of{10, 0, 20, 10}, below{0, 10, 10, 20};
    EXPECT_EQ(Intersect(a, right_of), kZero);
    EXPECT_EQ(Intersect(a, below), kZero);
    EXPECT_EQ(Union(a, right_of), (IntRect{0, 0, 20, 10}));
    EXPECT_FALSE(Contains(a, right_of));
    EXPECT_TRUE(Contains(a, IntRect{10, 10, 10, 10}));  // empty, on the corner
    EXPECT_TRUE(Contains(IntRect{5, 5, 1, 1}, IntRect{}));
    EXPECT_FALSE(Contains(IntRect{5, 5, 1, 1}, IntRect{2, 2, 3, 3}));
}

// The numerator is signed and the denominator unsigned, so equal bit patterns such as -1 and
// 0xFFFFFFFF must not compare equal.
struct ScaleCase {
    RationalScale s;
    bool identity;
};

TEST(Rect, IdentityScale) {
    const ScaleCase cases[] = {
        {{1, 1}, true},
        {{7, 7}, true},
        {{65536, 65536}, true},
        {{1, 2}, false},
        {{2, 1}, false},
        {{0, 0}, false},
        {{-1, 0xFFFFFFFFu}, false},  // -1 is not 2^32 - 1
        {{kMin, 0x80000000u}, false},
        {{kMax, 0x7FFFFFFFu}, true},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s.num << "/" << c.s.den);
        EXPECT_EQ(IsIdentity(c.s), c.identity);
        EXPECT_EQ(IsIdentity(c.s, RationalScale{1, 1}), c.identity);
        EXPECT_EQ(IsIdentity(RationalScale{1, 1}, c.s), c.identity);
    }
    // Two equal scales are not enough: the two-argument form asks whether both are 1, not whether
    // they match.
    EXPECT_FALSE(IsIdentity(RationalScale{1, 2}, RationalScale{1, 2}));
}

}  // namespace
