// The engine against the reference: random worlds at every depth, radius and
// geometry, in place and out of place, on any number of threads; and its refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "lumetra/blur/blur.h"
#include "lumetra/blur/blur_targets.h"
#include "lumetra/host_errors.h"
#include "lumetra/parallel.h"
#include "tests/blur/blur_reference.h"
#include "tests/blur/test_worlds.h"

namespace {

using blur_test::FillRandom;
using blur_test::Rect;
using blur_test::ReferenceBlur;
using blur_test::SamePixels;
using blur_test::TestWorld;

struct Radii {
    float across, down;
};

// Radii of 0 and 0.25 plan no box, so those cases are a plain copy. The others mix whole and
// fractional radii, blur one direction alone, or pair a small radius with a large one.
const Radii kRadii[] = {{0, 0},         {0.25f, 0.25f}, {1, 1},    {2.5f, 2.5f}, {5, 5},
                        {10.5f, 10.5f}, {50, 50},       {2.5f, 0}, {0, 5.25f},   {0.75f, 50}};

struct Placement {
    const char* name;
    Rect src, dst;
};

// Each rectangle is x, y, width and height in layer coordinates. Beside src, the gap makes column
// 43 need a reach of 4 to touch src's last column, 39: radius 1 finds nothing there, radius 5
// does. Far from src, even radius 50, which reaches at most 100 pixels, must give transparent
// pixels.
const Placement kPlacements[] = {
    {"same rectangle", {0, 0, 71, 45}, {0, 0, 71, 45}},
    {"dst inside src", {-20, -9, 97, 61}, {3, 2, 40, 33}},
    {"src inside dst", {5, 7, 30, 20}, {-3, -2, 53, 41}},
    {"overlapping, negative origins", {-40, -30, 64, 50}, {-13, -25, 70, 47}},
    {"dst beside src, within reach", {0, 0, 40, 30}, {43, 4, 21, 19}},
    {"dst far from src", {0, 0, 20, 20}, {500, 300, 9, 7}},
    {"one pixel from one row", {-5, 3, 33, 1}, {2, 3, 1, 1}},
};

// An empty fixture: the typed suite runs each test once for every sample type in Depths.
template <typename T>
class BlurEngine : public ::testing::Test {};
TYPED_TEST_SUITE(BlurEngine, blur_test::Depths);

// The placements, at every radius, out of place and in place, against the reference.
template <typename T>
void ExpectReferenceOutOfPlace() {
    uint32_t seed = 1;
    for (const Placement& p : kPlacements) {
        for (Radii r : kRadii) {
            TestWorld<T> src(p.src), expected(p.dst), got(p.dst);
            FillRandom(src, seed++);
            FillRandom(got, seed++);  // every pixel of dst is written
            EffectWorld s = src.world(), e = expected.world(), g = got.world();
            ReferenceBlur(&s, r.across, r.down, &e);
            ASSERT_EQ(lumetra::BlurAlpha(&s, r.across, r.down, &g, 0), 0);
            EXPECT_TRUE(SamePixels(got, expected))
                << p.name << ", radii " << r.across << ", " << r.down;
        }
    }
}

template <typename T>
void ExpectReferenceInPlace() {
    uint32_t seed = 100;
    // The last two are thinner than the larger radii reach, 3 rows and 2 columns, so a window
    // there runs past both edges at once.
    for (Rect rect : {Rect{0, 0, 71, 45}, Rect{-37, 18, 130, 3}, Rect{9, -50, 2, 90}}) {
        for (Radii r : kRadii) {
            TestWorld<T> expected(rect), got(rect);
            FillRandom(got, seed++);
            expected.samples = got.samples;
            // The engine is about to overwrite `got`, so the reference reads its input from this
            // copy.
            TestWorld<T> original = got;
            EffectWorld o = original.world(), e = expected.world(), g = got.world();
            ReferenceBlur(&o, r.across, r.down, &e);
            ASSERT_EQ(lumetra::BlurAlpha(&g, r.across, r.down, &g, 0), 0);
            EXPECT_TRUE(SamePixels(got, expected)) << "radii " << r.across << ", " << r.down;
        }
    }
}

TYPED_TEST(BlurEngine, MatchesTheReferenceOutOfPlace) { ExpectReferenceOutOfPlace<TypeParam>(); }

TYPED_TEST(BlurEngine, MatchesTheReferenceInPlace) { ExpectReferenceInPlace<TypeParam>(); }

// Alpha the depth cannot hold, here and there: above full at 16 bits; non-finite,
// negative zero and beyond the limit in float.
template <typename T>
void PutAlphaOutOfRange(TestWorld<T>& w, uint32_t seed) {
    // A fixed seed puts the same values at the same pixels on every run, so a failure can be
    // repeated.
    std::mt19937 rng(seed);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              -0.0f,
                              3e38f,
                              -1e38f};
    for (int y = w.rect.y; y < w.rect.y + w.rect.height; ++y) {
        for (int x = w.rect.x; x < w.rect.x + w.rect.width; ++x) {
            // About one pixel in 64 is changed, so most windows mix ordinary alpha with a few odd
            // values.
            if (rng() % 64 != 0) continue;
            if constexpr (std::is_same_v<T, uint16_t>) {
                // The sum runs from 32769 to 65535, every 16-bit value above full, which is 32768.
                // At 8 bits neither branch applies and the world stays as it was.
                w.pixel(x, y)[0] = T(32769 + rng() % 32767);
            } else if constexpr (std::is_same_v<T, float>) {
                w.pixel(x, y)[0] = specials[rng() % 6];
            }
        }
    }
}

// Worlds wide enough for whole chunks across, which are turned in vectors, and
// tall enough for many bundles, on one thread and on two, in place too, with alpha
// out of range among them: the vectors must read it as the reference does.
template <typename T>
void ExpectReferenceOnWholeChunks() {
    // Only the first and the last have equal rectangles; the check further down picks those two
    // out for the in-place run.
    const Placement placements[] = {
        {"same rectangle", {0, 0, 300, 420}, {0, 0, 300, 420}},
        {"dst inside src", {-40, -70, 380, 560}, {-3, 5, 260, 401}},
        {"src inside dst", {10, 30, 250, 300}, {0, 0, 290, 390}},
        {"wide, odd origin", {-7, 3, 517, 333}, {-7, 3, 517, 333}},
    };
    const Radii radii[] = {{1, 1}, {5, 5}, {2.5f, 10.5f}, {0, 5.25f}, {10.5f, 0}};
    uint32_t seed = 900;
    for (const Placement& p : placements) {
        for (Radii r : radii) {
            for (int threads : {1, 2}) {
                TestWorld<T> src(p.src), expected(p.dst), got(p.dst);
                FillRandom(src, seed++);
                PutAlphaOutOfRange(src, seed++);
                // Random pixels in dst make any pixel the engine fails to write show up as a
                // difference.
                FillRandom(got, seed++);
                EffectWorld s = src.world(), e = expected.world(), g = got.world();
                ReferenceBlur(&s, r.across, r.down, &e);
                ASSERT_EQ(lumetra::BlurAlpha(&s, r.across, r.down, &g, threads), 0);
                EXPECT_TRUE(SamePixels(got, expected)) << p.name << ", radii " << r.across << ", "
                                                       << r.down << ", " << threads << " threads";
                // In place the result has src's rectangle, so it can be compared with `expected`
                // only where dst's is the same. Equal x and height are enough to tell for the
                // placements above; a new one that differs only in y or width would need a fuller
                // check.
                if (p.src.x != p.dst.x || p.src.height != p.dst.height) continue;
                // The blur above wrote to `got` alone, so src still holds the input, odd alpha
                // included.
                TestWorld<T> in_place = src;
                EffectWorld i = in_place.world();
                ASSERT_EQ(lumetra::BlurAlpha(&i, r.across, r.down, &i, threads), 0);
                EXPECT_TRUE(SamePixels(in_place, expected))
                    << "in place, radii " << r.across << ", " << r.down << ", " << threads
                    << " threads";
            }
        }
    }
}

TYPED_TEST(BlurEngine, MatchesTheReferenceOnWholeChunks) {
    ExpectReferenceOnWholeChunks<TypeParam>();
}

// Each instruction set the engine is built for, forced in turn, must give the
// reference's bits on all the cases above, at each depth, with merges written past
// the caches (the tests above write them through); a set this processor lacks is
// skipped, and says so.
using TargetAndDepth = std::tuple<lumetra::BlurTarget, int>;
class BlurTargets : public ::testing::TestWithParam<TargetAndDepth> {};

TEST_P(BlurTargets, GiveTheBitsOfTheReference) {
    const auto& [target, bits] = GetParam();
    if (!target.runs_here) GTEST_SKIP() << target.name << ": this processor lacks it";
    ASSERT_TRUE(lumetra::ForceBlurTarget(target.id));
    // Every out-of-place merge written past the caches, as large frames are.
    const size_t streaming = lumetra::StreamingAbove();
    lumetra::SetStreamingAbove(0);
    // The forced set and the threshold are shared by the whole process. The destructor puts both
    // back on every way out, a failed ASSERT included, so later tests run with the usual choice.
    struct Unforce {
        size_t streaming;
        ~Unforce() {
            lumetra::ForceBlurTarget(0);
            lumetra::SetStreamingAbove(streaming);
        }
    } unforce{streaming};
    // Without this check a force that had no effect would let every parameter test the same code
    // and still pass.
    ASSERT_STREQ(lumetra::ChosenBlurTarget(), target.name);
    blur_test::ForEachDepth([bits = bits]<typename T>() {
        // ForEachDepth calls this for each sample type; only the one whose width is the parameter
        // goes on, so 16 runs the uint16_t cases alone.
        if (bits != blur_test::Depth<T>::kBits) return;
        ExpectReferenceOutOfPlace<T>();
        ExpectReferenceInPlace<T>();
        ExpectReferenceOnWholeChunks<T>();
    });
}

// Every set is paired with every depth as a test of its own, so a failure or a skip names both.
INSTANTIATE_TEST_SUITE_P(Each, BlurTargets,
                         ::testing::Combine(::testing::ValuesIn(lumetra::BlurTargets()),
                                            ::testing::Values(8, 16, 32)),
                         [](const auto& info) {
                             // Gives names such as AVX2_16bits; GoogleTest takes only letters,
                             // digits and underscores here, and each name must be unique.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "bits";
                         });

// The sets a release is promised to carry: the vectors of the processors users
// have, and code for any processor of the architecture.
TEST(BlurTargets, BuiltForEachPromisedSet) {
    std::vector<std::string> names;
    for (const lumetra::BlurTarget& t : lumetra::BlurTargets()) names.push_back(t.name);
#if defined(__x86_64__)
    const std::vector<std::string> promised = {"AVX3", "AVX2", "SSE4", "SCALAR"};
#elif defined(__aarch64__)
    const std::vector<std::string> promised = {"NEON"};
#endif
    // Vectors compare element by element, so a missing set fails, and so does an extra one or a
    // change of order.
    EXPECT_EQ(names, promised);
}

// Views of one buffer that overlap without being the same world: the result is as
// if src had been read whole before dst was written.
TYPED_TEST(BlurEngine, OverlappingViewsReadSrcBeforeWriting) {
    using T = TypeParam;
    // The zero radii cover the copy, which must respect the overlap just as the blurs do.
    for (Radii r : {Radii{0, 0}, Radii{2.5f, 2.5f}, Radii{10.5f, 5}}) {
        TestWorld<T> buffer({0, 0, 80, 60});
        FillRandom(buffer, 7);
        TestWorld<T> copy = buffer;
        // dst lies five columns right of src and two rows above it. Both fit in the 80 by 60
        // buffer and share 55 by 43 pixels, so writes to dst land on pixels src still has to
        // supply.
        Rect src_rect{4, 3, 60, 45}, dst_rect{9, 1, 60, 45};
        // dst views the same memory shifted; its layer place is dst_rect's.
        EffectWorld s = buffer.view(src_rect), d = buffer.view(dst_rect);
        // The reference reads the untouched copy and writes to a world of its own, so its answer
        // cannot depend on the overlap.
        EffectWorld cs = copy.view(src_rect);
        TestWorld<T> expected(dst_rect);
        EffectWorld e = expected.world();
        ReferenceBlur(&cs, r.across, r.down, &e);
        ASSERT_EQ(lumetra::BlurAlpha(&s, r.across, r.down, &d, 0), 0);
        // `buffer` and `expected` cover different rectangles, so they are compared by layer
        // position, over dst's rectangle alone.
        for (int y = dst_rect.y; y < dst_rect.y + dst_rect.height; ++y) {
            for (int x = dst_rect.x; x < dst_rect.x + dst_rect.width; ++x) {
                for (int c = 0; c < 4; ++c) {
                    ASSERT_EQ(buffer.pixel(x, y)[c], expected.pixel(x, y)[c])
                        << "radii " << r.across << ", " << r.down << " at " << x << ", " << y;
                }
            }
        }
    }
}

TYPED_TEST(BlurEngine, ResultDoesNotDependOnTheThreadCount) {
    using T = TypeParam;
    // 517 columns divide evenly by none of 2, 3 and 7, so an even split across leaves a remainder
    // at each of those counts.
    Rect rect{-7, 3, 517, 333};
    for (Radii r : {Radii{1, 1}, Radii{5.25f, 5.25f}, Radii{50, 50}, Radii{0.75f, 10.5f}}) {
        TestWorld<T> src(rect);
        FillRandom(src, 11);
        EffectWorld s = src.world();
        TestWorld<T> one(rect);
        EffectWorld o = one.world();
        // The one-thread result is the yardstick here; the tests above hold the engine to the
        // reference.
        ASSERT_EQ(lumetra::BlurAlpha(&s, r.across, r.down, &o, 1), 0);
        for (int threads : {2, 3, 7, 0}) {
            TestWorld<T> many(rect);
            EffectWorld m = many.world();
            ASSERT_EQ(lumetra::BlurAlpha(&s, r.across, r.down, &m, threads), 0);
            EXPECT_TRUE(SamePixels(many, one)) << threads << " threads, radius " << r.across;
            TestWorld<T> in_place = src;
            EffectWorld i = in_place.world();
            ASSERT_EQ(lumetra::BlurAlpha(&i, r.across, r.down, &i, threads), 0);
            EXPECT_TRUE(SamePixels(in_place, one)) << threads << " threads in place";
        }
    }
}

// Blurs called from many threads at once, each spreading over threads itself: a
// thread that waits for its helpers may take up another caller's blur meanwhile.
TYPED_TEST(BlurEngine, ConcurrentCallersDoNotShareScratch) {
    using T = TypeParam;
    constexpr int kCallers = 48;
    const Rect rect{3, -2, 203, 131};
    // `alone` takes each input's result from a one-thread call made by itself, `together` the
    // result for the same input with all callers running. Scratch shared between calls would make
    // the two differ.
    std::vector<TestWorld<T>> inputs, alone, together;
    for (int i = 0; i < kCallers; ++i) {
        inputs.emplace_back(rect);
        FillRandom(inputs.back(), 300 + uint32_t(i));
        alone.emplace_back(rect);
        together.emplace_back(rect);
    }
    const float radius = 10.5f;
    for (int i = 0; i < kCallers; ++i) {
        EffectWorld s = inputs[size_t(i)].world(), d = alone[size_t(i)].world();
        ASSERT_EQ(lumetra::BlurAlpha(&s, radius, radius, &d, 1), 0);
    }
    // The callers only count refusals, from whichever thread they run on; the test checks the
    // count after the loop.
    std::atomic<int> failures{0};
    auto callers = [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            EffectWorld s = inputs[size_t(i)].world(), d = together[size_t(i)].world();
            // Each call here may spread over threads too, so parallel work is nested inside
            // parallel work.
            if (lumetra::BlurAlpha(&s, radius, radius, &d, 0) != 0) ++failures;
        }
    };
    // Each caller index belongs to one range, so no two threads write the same `together` world.
    // The checks below rely on ParallelFor returning only when all ranges are done.
    lumetra::ParallelFor(kCallers, 1, 0, callers);
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kCallers; ++i)
        EXPECT_TRUE(SamePixels(together[size_t(i)], alone[size_t(i)])) << i;
}

TYPED_TEST(BlurEngine, EmptyWorlds) {
    using T = TypeParam;
    TestWorld<T> src({0, 0, 10, 10}), dst({0, 0, 10, 10});
    FillRandom(src, 3);
    FillRandom(dst, 4);
    // A view of no columns but five rows: one zero dimension is enough to make a world empty.
    EffectWorld empty = src.view({2, 2, 0, 5}), d = dst.world();
    ASSERT_EQ(lumetra::BlurAlpha(&empty, 3, 3, &d, 0), 0);  // nothing to read: all transparent
    // Samples equal to the marker are passed over; all others must be zero, colour as well as
    // alpha, so nothing of dst's random fill may remain.
    for (T v : dst.samples) {
        if (v != TestWorld<T>::Marker()) {
            ASSERT_EQ(v, T(0));
        }
    }
    TestWorld<T> before = src;
    // `none` is a view into src's own buffer, so a stray write through it would show when src is
    // compared with its copy.
    EffectWorld s = src.world(), none = src.view({4, 4, 3, 0});
    EXPECT_EQ(lumetra::BlurAlpha(&s, 3, 3, &none, 0), 0);
    EXPECT_TRUE(SamePixels(src, before));
}

TYPED_TEST(BlurEngine, RefusesBadArgumentsAndLeavesDstAlone) {
    using T = TypeParam;
    TestWorld<T> src({0, 0, 12, 9}), dst({0, 0, 12, 9});
    FillRandom(src, 5);
    FillRandom(dst, 6);
    const TestWorld<T> untouched = dst;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Either direction alone is enough for a refusal: negative, however slightly, not a number,
    // infinite, or the next float above the limit.
    for (Radii r : {Radii{-1, 1}, Radii{1, -0.001f}, Radii{nan, 1}, Radii{1, nan}, Radii{inf, 1},
                    Radii{1, std::nextafter(lumetra::kMaxBlurRadius, inf)}}) {
        EffectWorld s = src.world(), d = dst.world();
        EXPECT_EQ(lumetra::BlurAlpha(&s, r.across, r.down, &d, 0), lumetra::kHostErrBadArgument)
            << r.across << ", " << r.down;
    }
    // `apply` spoils a fresh pair of worlds, so each refusal comes from one fault alone.
    struct Fault {
        const char* name;
        void (*apply)(EffectWorld& src, EffectWorld& dst);
    };
    // The unknown format is set on both worlds, or the mismatch alone would explain the refusal. A
    // row of 4 bytes is too short at every depth, since 12 pixels of four samples take at least
    // 48.
    const Fault faults[] = {
        {"formats differ",
         [](EffectWorld& s, EffectWorld&) {
             // Gives src a format other than dst's at every depth: 8 bits becomes 16, and both 16
             // and float become 8.
             s.pixel_format = s.pixel_format == PIXEL_FORMAT_8 ? PIXEL_FORMAT_16 : PIXEL_FORMAT_8;
         }},
        {"unknown format",
         [](EffectWorld& s, EffectWorld& d) { s.pixel_format = d.pixel_format = 0x12345678; }},
        {"negative width", [](EffectWorld& s, EffectWorld&) { s.width = -1; }},
        {"negative height", [](EffectWorld&, EffectWorld& d) { d.height = -3; }},
        {"no pixels", [](EffectWorld& s, EffectWorld&) { s.data = nullptr; }},
        {"rows overlap", [](EffectWorld&, EffectWorld& d) { d.row_bytes = 4; }},
        {"src past the layer's int32 columns",
         [](EffectWorld& s, EffectWorld&) {
             // The origin itself fits in an int32, but 12 columns from there run past the largest
             // value.
             s.origin_x = std::numeric_limits<int32_t>::max() - 5;
         }},
        {"dst past the layer's int32 rows",
         [](EffectWorld&, EffectWorld& d) {
             // Nine rows from here pass the limit in the same way, this time in dst.
             d.origin_y = std::numeric_limits<int32_t>::max() - 2;
         }},
    };
    for (const Fault& f : faults) {
        EffectWorld s = src.world(), d = dst.world();
        f.apply(s, d);
        EXPECT_EQ(lumetra::BlurAlpha(&s, 2, 2, &d, 0), lumetra::kHostErrBadArgument) << f.name;
    }
    EffectWorld s = src.world(), d = dst.world();
    EXPECT_EQ(lumetra::BlurAlpha(nullptr, 2, 2, &d, 0), lumetra::kHostErrBadArgument);
    EXPECT_EQ(lumetra::BlurAlpha(&s, 2, 2, nullptr, 0), lumetra::kHostErrBadArgument);
    // Must come before the accepted call below, which does write to dst.
    EXPECT_TRUE(SamePixels(dst, untouched));
    // The largest radius is still accepted.
    EXPECT_EQ(lumetra::BlurAlpha(&s, lumetra::kMaxBlurRadius, 0, &d, 0), 0);
}

}  // namespace
