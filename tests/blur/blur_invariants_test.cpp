// What the effect relies on: region renders equal the whole frame, constants stay,
// non-finite alpha counts as 0, the reach is bounded, colour passes unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "lumetra/blur/blur.h"
#include "lumetra/blur/blur_plan.h"
#include "tests/blur/test_worlds.h"

namespace {

using blur_test::Depth;
using blur_test::FillRandom;
using blur_test::Rect;
using blur_test::SamePixels;
using blur_test::TestWorld;

// An empty fixture: it holds no state and exists so that each TYPED_TEST below is instantiated
// once per channel type in blur_test::Depths. Checks that hold for one number format only sit
// behind if constexpr or in the plain BlurFloat tests.
template <typename T>
class BlurInvariants : public ::testing::Test {};
TYPED_TEST_SUITE(BlurInvariants, blur_test::Depths);

// Intersects two half-open rectangles. For x 210 to 283 against a layer ending at 263, the width
// shrinks from 73 to 53.
Rect Clip(Rect r, Rect to) {
    int x0 = std::max(r.x, to.x), y0 = std::max(r.y, to.y);
    int x1 = std::min(r.x + r.width, to.x + to.width),
        y1 = std::min(r.y + r.height, to.y + to.height);
    // Rectangles that don't meet would give a negative size, so it is held at 0 and the result is
    // empty.
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The effect's road: blur into the output at half the choke radius, then once more
// in place; a region render widens its input by ceil(2 radius) and renders into an
// output world as large as that input.
template <typename T>
void ChokeBlur(const EffectWorld* input, float radius, TestWorld<T>& output) {
    // The second pass reads and writes this same world, so the blur has to work in place. An
    // ASSERT in here only leaves this helper; the calling test carries on to its own checks.
    EffectWorld out = output.world();
    ASSERT_EQ(lumetra::BlurAlpha(input, radius / 2, radius / 2, &out, 0), 0);
    ASSERT_EQ(lumetra::BlurAlpha(&out, radius / 2, radius / 2, &out, 0), 0);
}

TYPED_TEST(BlurInvariants, RegionOfTwoPassesEqualsTheWholeFrame) {
    using T = TypeParam;
    const Rect layer{0, 0, 263, 229};
    TestWorld<T> input(layer);
    FillRandom(input, 21);
    // The whole layer, its top left and bottom right corners, a one-pixel column, a single pixel,
    // a full-width strip and an interior block, so that clipping is met on different sides and on
    // none.
    const Rect wanted[] = {layer,          {0, 0, 40, 30},   {230, 200, 33, 29}, {100, 0, 1, 229},
                           {77, 88, 1, 1}, {0, 120, 263, 9}, {31, 47, 150, 101}};
    // Chokes 0.25 and 1 give passes of 0.125 and 0.5, which plan no boxes at all; the larger ones
    // really blur.
    for (float choke : {0.25f, 1.0f, 7.3f, 10.0f, 10.5f, 100.0f}) {
        TestWorld<T> whole(layer);
        EffectWorld in = input.world();
        ChokeBlur(&in, choke, whole);
        // Each pass reaches at most floor(choke) pixels, so two need no more than this. For choke
        // 7.3 the passes reach at most 7 each, 14 together, and the widening is 15.
        int widen = int(std::ceil(double(2.0f * choke)));
        for (Rect w : wanted) {
            Rect region =
                Clip({w.x - widen, w.y - widen, w.width + 2 * widen, w.height + 2 * widen}, layer);
            EffectWorld region_in = input.view(region);
            TestWorld<T> out(region);
            ChokeBlur(&region_in, choke, out);
            // Only the wanted pixels are compared. The widened margin has incomplete input near
            // its own border, so it may differ from the whole frame.
            for (int y = w.y; y < w.y + w.height; ++y) {
                for (int x = w.x; x < w.x + w.width; ++x) {
                    // Comparing bytes covers colour as well as alpha and allows no float
                    // tolerance. The unary plus in the message prints 8-bit alpha as a number
                    // instead of a character.
                    ASSERT_EQ(std::memcmp(out.pixel(x, y), whole.pixel(x, y), 4 * sizeof(T)), 0)
                        << "choke " << choke << " at " << x << ", " << y << ": " << +out.alpha(x, y)
                        << " vs " << +whole.alpha(x, y);
                }
            }
        }
    }
}

// One pass from a sub-world of the layer, radii unequal: the same as the whole
// layer's blur wherever the sub-world holds the whole reach (or the layer ends).
TYPED_TEST(BlurInvariants, SubWorldEqualsTheLayerWithinItsReach) {
    using T = TypeParam;
    // The negative origin checks that positions are taken in layer coordinates, not from the
    // corner of a buffer.
    const Rect layer{-50, 20, 211, 157};
    TestWorld<T> input(layer);
    FillRandom(input, 22);
    for (auto [across, down] : {std::pair{2.5f, 7.25f}, std::pair{10.5f, 0.0f}, {33.3f, 1.0f}}) {
        TestWorld<T> whole(layer);
        EffectWorld in = input.world(), out = whole.world();
        ASSERT_EQ(lumetra::BlurAlpha(&in, across, down, &out, 0), 0);
        int rx = lumetra::PlanBlur(across).reach, ry = lumetra::PlanBlur(down).reach;
        // The first shares the layer's left and top edges, the second touches no edge, and the
        // third shares the right and bottom edges.
        for (Rect sub : {Rect{-50, 20, 100, 90}, Rect{-13, 41, 97, 80}, Rect{60, 100, 101, 77}}) {
            EffectWorld sub_in = input.view(sub);
            TestWorld<T> part(sub);
            EffectWorld part_out = part.world();
            ASSERT_EQ(lumetra::BlurAlpha(&sub_in, across, down, &part_out, 0), 0);
            // Narrows one axis to the positions whose whole window lies in the sub-world. A side
            // shared with the layer stays put, because beyond it both renders see zeros. If the
            // sub-world is too small the range comes out empty and nothing is compared: 97 columns
            // at radius 33.3, with a reach of at least 65, run from 52 to 19.
            auto inner = [](int begin, int end, int layer_begin, int layer_end, int reach) {
                return std::pair{begin == layer_begin ? begin : begin + reach,
                                 end == layer_end ? end : end - reach};
            };
            auto [x0, x1] = inner(sub.x, sub.x + sub.width, layer.x, layer.x + layer.width, rx);
            auto [y0, y1] = inner(sub.y, sub.y + sub.height, layer.y, layer.y + layer.height, ry);
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    ASSERT_EQ(std::memcmp(part.pixel(x, y), whole.pixel(x, y), 4 * sizeof(T)), 0)
                        << "radii " << across << ", " << down << " at " << x << ", " << y;
                }
            }
        }
    }
}

TYPED_TEST(BlurInvariants, ConstantAlphaStaysThatConstant) {
    using T = TypeParam;
    const T full = Depth<T>::kFull;
    // For the integer depths 1 is the smallest alpha above zero, the one that rounding would lose
    // first.
    std::vector<T> constants = {T(0), full, T(full / 2), T(1)};
    if constexpr (std::is_floating_point_v<T>) constants.back() = 0.25f;
    const Rect rect{-30, 7, 241, 227};
    for (T c : constants) {
        for (float radius : {0.75f, 2.5f, 5.25f, 10.5f, 50.0f}) {
            TestWorld<T> w(rect);
            w.fill(c, T(1), T(2), T(3));
            EffectWorld world = w.world();
            // Source and destination are the same world, so this covers the in-place path too.
            ASSERT_EQ(lumetra::BlurAlpha(&world, radius, radius, &world, 0), 0);
            int reach = lumetra::PlanBlur(radius).reach;
            // Outside the world counts as zero, so alpha falls off within reach of the border and
            // only the inside can stay constant. At radius 50 the reach is at most 100, which
            // still leaves 41 columns and 27 rows.
            for (int y = rect.y + reach; y < rect.y + rect.height - reach; ++y) {
                for (int x = rect.x + reach; x < rect.x + rect.width - reach; ++x) {
                    ASSERT_EQ(w.alpha(x, y), c) << "radius " << radius << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST(BlurFloat, NonFiniteAlphaCountsAsZero) {
    const Rect rect{0, 0, 90, 70};
    TestWorld<float> bad(rect);
    FillRandom(bad, 31);
    TestWorld<float> zeroed = bad;
    // Minus zero is finite, but it has to come out as plus zero as well, or the byte comparison
    // below could tell the two inputs apart.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), -0.0f};
    for (int i = 0; i < 4; ++i) {
        // The points are (10, 15), (30, 26), (50, 37) and (70, 48): apart at radius 1, within one
        // another's reach at radius 50.
        int x = 10 + 20 * i, y = 15 + 11 * i;
        bad.alpha(x, y) = specials[i];
        zeroed.alpha(x, y) = 0.0f;
    }
    for (float radius : {1.0f, 5.25f, 50.0f}) {
        TestWorld<float> a(rect), b(rect);
        EffectWorld src_bad = bad.world(), src_zero = zeroed.world(), da = a.world(),
                    db = b.world();
        ASSERT_EQ(lumetra::BlurAlpha(&src_bad, radius, radius, &da, 0), 0);
        ASSERT_EQ(lumetra::BlurAlpha(&src_zero, radius, radius, &db, 0), 0);
        for (int y = 0; y < rect.height; ++y) {
            for (int x = 0; x < rect.width; ++x) {
                ASSERT_TRUE(std::isfinite(a.alpha(x, y))) << x << ", " << y;
                // Bytes, because == would accept -0 for +0.
                ASSERT_EQ(std::memcmp(&a.alpha(x, y), &b.alpha(x, y), sizeof(float)), 0);
            }
        }
    }
    // Radius 0 is a copy, bit for bit, NaN included.
    TestWorld<float> copy(rect);
    EffectWorld src = bad.world(), dst = copy.world();
    // With no boxes on either axis the alpha isn't sanitised, so the special values must survive
    // here although they count as 0 above.
    ASSERT_EQ(lumetra::BlurAlpha(&src, 0, 0, &dst, 0), 0);
    EXPECT_TRUE(SamePixels(copy, bad));
}

// Past the limit the box sums would overflow: an opaque block of 3e38 became
// infinite after one pass and transparent after the next, which reads infinity as 0.
TEST(BlurFloat, HugeAlphaSaturatesAtTheLimit) {
    const Rect rect{0, 0, 100, 80}, block{25, 15, 50, 50};
    const float largest = std::numeric_limits<float>::max();
    for (float huge : {1e38f, 3e38f, largest, -largest}) {
        // Takes the sign of the input, so the negative case saturates at minus the limit.
        const float limit = std::copysign(lumetra::kFloatAlphaLimit, huge);
        // The second world holds the limit itself in place of the huge value; both must blur to
        // identical bits.
        TestWorld<float> input(rect), limited(rect);
        for (int y = block.y; y < block.y + block.height; ++y) {
            for (int x = block.x; x < block.x + block.width; ++x) {
                input.alpha(x, y) = huge;
                limited.alpha(x, y) = limit;
            }
        }
        for (float choke : {5.0f, 10.0f, 100.0f}) {
            TestWorld<float> a(rect), b(rect);
            EffectWorld in = input.world(), in_limited = limited.world();
            ChokeBlur(&in, choke, a);
            ChokeBlur(&in_limited, choke, b);
            for (int y = 0; y < rect.height; ++y) {
                for (int x = 0; x < rect.width; ++x) {
                    ASSERT_TRUE(std::isfinite(a.alpha(x, y))) << huge << " at " << x << ", " << y;
                    ASSERT_EQ(std::memcmp(&a.alpha(x, y), &b.alpha(x, y), sizeof(float)), 0)
                        << huge << " at " << x << ", " << y;
                }
            }
            // The block's centre lies farther than both passes reach from its edge.
            if (choke <= 10.0f) {
                // At choke 10 the two passes reach at most 20 pixels together, while the block
                // extends at least 24 from (50, 40) on every side. At choke 100 zeros from outside
                // the block mix in, so the limit is not expected there.
                EXPECT_EQ(a.alpha(50, 40), limit) << huge << ", choke " << choke;
            }
        }
    }
}

// An impulse spreads to at most floor(2 rho) pixels on each axis; the plan's reach
// is met exactly, so the region widening has no slack to lose.
TYPED_TEST(BlurInvariants, AnImpulseSpreadsNoFartherThanTheReach) {
    using T = TypeParam;
    // The impulse sits 60 pixels from each border, and the largest radius, 29.9, reaches at most
    // 59, so the edge never cuts the spread short.
    const Rect rect{0, 0, 121, 121};
    for (float across : {0.5f, 0.75f, 1.0f, 1.3f, 2.5f, 5.25f, 10.5f, 29.9f}) {
        // Unequal radii would expose swapped axes. Up to across 1.0 the vertical radius is at most
        // 0.5, so nothing may move vertically.
        float down = across / 2;
        TestWorld<T> w(rect);
        w.alpha(60, 60) = Depth<T>::kFull;
        EffectWorld world = w.world();
        ASSERT_EQ(lumetra::BlurAlpha(&world, across, down, &world, 0), 0);
        int rx = lumetra::PlanBlur(across).reach, ry = lumetra::PlanBlur(down).reach;
        int far_x = 0, far_y = 0;
        for (int y = 0; y < rect.height; ++y) {
            for (int x = 0; x < rect.width; ++x) {
                if (w.alpha(x, y) == T(0)) continue;
                far_x = std::max(far_x, std::abs(x - 60));
                far_y = std::max(far_y, std::abs(y - 60));
            }
        }
        EXPECT_LE(far_x, int(std::floor(2 * across))) << across;
        EXPECT_LE(far_y, int(std::floor(2 * down))) << down;
        // Only float must meet the reach exactly. Integer tails can round to zero before it, as an
        // alpha of 1 spread over three pixels does.
        if constexpr (std::is_floating_point_v<T>) {
            EXPECT_EQ(far_x, rx) << across;
            EXPECT_EQ(far_y, ry) << down;
        }
    }
}

// A keyframed choke does not step: a sliver more radius changes little, and Choke
// Matte 10 and 10.5 (passes of 5 and 5.25) differ.
TYPED_TEST(BlurInvariants, SmallRadiusChangesMoveTheResultLittle) {
    using T = TypeParam;
    const Rect rect{0, 0, 64, 64};
    TestWorld<T> src(rect);
    FillRandom(src, 41);
    EffectWorld s = src.world();
    // EXPECT instead of ASSERT, since ASSERT returns without a value and this lambda returns a
    // world.
    auto blurred = [&](float radius) {
        TestWorld<T> out(rect);
        EffectWorld o = out.world();
        EXPECT_EQ(lumetra::BlurAlpha(&s, radius, radius, &o, 0), 0);
        return out;
    };
    // The largest alpha difference as a fraction of full, so one bound serves every depth.
    auto largest_change = [&](const TestWorld<T>& a, const TestWorld<T>& b) {
        double worst = 0;
        for (int y = 0; y < rect.height; ++y) {
            for (int x = 0; x < rect.width; ++x) {
                worst = std::max(worst, std::abs(double(a.alpha(x, y)) - double(b.alpha(x, y))));
            }
        }
        return worst / double(Depth<T>::kFull);
    };
    TestWorld<T> previous = blurred(4.9f);
    // About 358 steps of 1/512, each compared with its neighbour, so a jump anywhere between 4.9
    // and 5.6 shows.
    for (float radius = 4.9f + 1 / 512.0f; radius < 5.6f; radius += 1 / 512.0f) {
        TestWorld<T> next = blurred(radius);
        ASSERT_LE(largest_change(previous, next), 0.03) << "radius " << radius;
        previous = next;
    }
    // The counterpart: a blur that ignored small radius changes would pass the loop above but fail
    // here.
    EXPECT_GT(largest_change(blurred(5.0f), blurred(5.25f)), 0.01);
}

TYPED_TEST(BlurInvariants, ColourIsCopiedWhereSrcCoversDstAndZeroElsewhere) {
    using T = TypeParam;
    // The worlds overlap only in x 10 to 49 and y 25 to 39, so dst has pixels with and without a
    // source.
    const Rect src_rect{10, 10, 40, 30}, dst_rect{0, 25, 70, 30};
    for (float radius : {0.0f, 3.0f}) {
        TestWorld<T> src(src_rect), dst(dst_rect);
        FillRandom(src, 51);
        // Noise in dst beforehand makes any pixel the blur fails to write show up.
        FillRandom(dst, 52);
        EffectWorld s = src.world(), d = dst.world();
        ASSERT_EQ(lumetra::BlurAlpha(&s, radius, radius, &d, 0), 0);
        int reach = lumetra::PlanBlur(radius).reach;
        for (int y = dst_rect.y; y < dst_rect.y + dst_rect.height; ++y) {
            for (int x = dst_rect.x; x < dst_rect.x + dst_rect.width; ++x) {
                bool covered = src.contains(x, y);
                for (int c = 1; c < 4; ++c) {
                    ASSERT_EQ(dst.pixel(x, y)[c], covered ? src.pixel(x, y)[c] : T(0))
                        << x << ", " << y;
                }
                // Clamping finds the nearest src pixel, and the distance to it decides whether
                // blurred alpha may arrive. The numbers are src_rect's inclusive bounds and must
                // change with it.
                bool near = src.contains(std::clamp(x, 10, 49), std::clamp(y, 10, 39)) &&
                            std::abs(x - std::clamp(x, 10, 49)) <= reach &&
                            std::abs(y - std::clamp(y, 10, 39)) <= reach;
                if (!near) {
                    ASSERT_EQ(dst.alpha(x, y), T(0)) << x << ", " << y;
                }
                if (radius == 0 && covered) {
                    ASSERT_EQ(dst.alpha(x, y), src.alpha(x, y)) << x << ", " << y;
                }
            }
        }
        EXPECT_TRUE(dst.markers_intact());
    }
}

}  // namespace
