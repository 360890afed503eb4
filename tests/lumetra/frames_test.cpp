// Frames through the fixture effect: two-phase regions equal the whole frame,
// results do not depend on threads, proxies shrink first, parameters follow
// time, and every injected host failure comes back as an error with its code.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "host/codes.h"
#include "lumetra/host_errors.h"
#include "lumetra/lumetra.h"
#include "lumetra/testing.h"
#include "tests/lumetra/fixture_paths.h"
#include "tests/lumetra/test_images.h"

namespace {

using lumetra::Error;
using lumetra::HostCall;
using lumetra::Image;
using lumetra::Instance;
using lumetra::RenderOptions;
using testimg::FirstDifference;

// kMode and kRadius are parameter indices, which count from 1; kCopy and kInvert are choices of
// the Mode popup, which count from 1 as well.
constexpr int kMode = 1, kRadius = 2, kCopy = 1, kInvert = 2;

// The plug-in is loaded once for the whole suite and shared. Each test makes its own instances, so
// parameters, armed failures and thread settings do not carry over from one test to the next.
class FixtureFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plugin_ = lumetra::Plugin::load(FixturePath("none")); }
    // Drops the suite's reference here, while the test program is still running, and not during
    // static destruction.
    static void TearDownTestSuite() { plugin_.reset(); }

    static Instance Make(double radius, int mode = kInvert) {
        Instance fx(plugin_);
        fx.set_constant(kRadius, radius);
        fx.set_constant(kMode, mode);
        return fx;
    }

    static inline std::shared_ptr<lumetra::Plugin> plugin_;
};

// Sets the same scale on both axes. The rectangle is in pixels of the shrunk layer, so at 1/2 it
// is not divided again.
RenderOptions Region(IntRect r, RationalScale downsample = {1, 1}) {
    RenderOptions o;
    o.region = r;
    o.downsample_x = o.downsample_y = downsample;
    return o;
}

// The whole frame, rendered without a region, is the reference, and each part must match it at the
// same positions. The radii include 0 and fractions, so that the blur's reach into pixels outside
// the region is tested at several sizes.
TEST_F(FixtureFrames, RegionsEqualTheWholeFrame) {
    const IntRect rects[] = {
        {0, 0, 61, 43},     // the whole layer
        {0, 0, 9, 7},       // top-left corner
        {50, 35, 61, 43},   // bottom-right corner
        {0, 20, 61, 24},    // a strip across, both edges
        {30, 17, 31, 18},   // one pixel
        {12, 8, 40, 30},    // inside
        {-20, -5, 10, 90},  // partly outside the layer: clipped
    };
    for (auto depth : testimg::kDepths) {
        Image layer = testimg::Pattern(61, 43, depth);
        for (double radius : {0.0, 0.5, 2.25, 6.0}) {
            for (RationalScale ds : {RationalScale{1, 1}, RationalScale{1, 2}}) {
                Instance fx = Make(radius);
                RenderOptions whole;
                whole.downsample_x = whole.downsample_y = ds;
                Image reference = fx.render(layer, whole);
                // The same rectangles serve both scales. At 1/2 the 61 x 43 layer shrinks to 31 x
                // 22, so the pixel at 30, 17 is still inside, while the bottom-right rectangle
                // starting at 50, 35 falls outside and its part is empty.
                for (const IntRect& r : rects) {
                    SCOPED_TRACE(testimg::DepthName(depth) + " radius " + std::to_string(radius) +
                                 " at 1/" + std::to_string(ds.den) + " rect " +
                                 std::to_string(r.left) + "," + std::to_string(r.top));
                    Image part = fx.render(layer, Region(r, ds));
                    EXPECT_EQ(FirstDifference(reference, part), "");
                }
            }
        }
    }
}

// Region and layer share one coordinate space. The layer covers x 5 to 25 and y -3 to 7, so
// clipping 0 to 100 against it leaves x 5 to 25 and y 0 to 7: a 20 x 7 image that keeps its place
// at 5, 0.
TEST_F(FixtureFrames, RegionIsClippedToTheLayer) {
    Image layer = testimg::Pattern(20, 10, lumetra::Depth::Eight);
    layer.x = 5;
    layer.y = -3;
    Instance fx = Make(1);
    Image part = fx.render(layer, Region({0, 0, 100, 100}));
    EXPECT_EQ(part.x, 5);
    EXPECT_EQ(part.y, 0);
    EXPECT_EQ(part.width(), 20);
    EXPECT_EQ(part.height(), 7);
    EXPECT_EQ(FirstDifference(fx.render(layer, {}), part), "");
}

// The three regions have no width, are inverted, or lie past the right edge of the 20-pixel layer.
// None of them is an error: each render returns an image without pixels.
TEST_F(FixtureFrames, EmptyOrInvertedRegionRendersNothing) {
    Image layer = testimg::Pattern(20, 10, lumetra::Depth::Eight);
    Instance fx = Make(1);
    for (IntRect r : {IntRect{5, 5, 5, 9}, IntRect{9, 9, 3, 3}, IntRect{30, 0, 40, 5}}) {
        Image part = fx.render(layer, Region(r));
        EXPECT_EQ(part.width() * part.height(), 0);
    }
    EXPECT_EQ(lumetra::CountersOf(fx).params_checked_out, 0);  // the effect was not asked
}

TEST_F(FixtureFrames, TwoPhaseWholeFrameEqualsRenderCommand) {
    for (auto depth : testimg::kDepths) {
        Image layer = testimg::Pattern(40, 30, depth, 7);
        Instance fx = Make(3.5);
        RenderOptions two;
        // Sends a render without a region through pre-render and region render; the default
        // options go through the single render command instead.
        two.two_phase = true;
        EXPECT_EQ(FirstDifference(fx.render(layer, {}), fx.render(layer, two)), "")
            << testimg::DepthName(depth);
    }
}

// The one-thread results are the reference for both the whole frame and a region that starts away
// from the origin, so a worker that mixed up rows or offsets would show as a difference.
TEST_F(FixtureFrames, ThreadCountDoesNotChangeTheResult) {
    for (auto depth : testimg::kDepths) {
        Image layer = testimg::Pattern(300, 217, depth, 3);
        Instance fx = Make(4.75);
        fx.set_threads(1);
        Image one = fx.render(layer, {});
        Image region_one = fx.render(layer, Region({20, 30, 250, 200}));
        fx.set_threads(0);
        EXPECT_EQ(FirstDifference(one, fx.render(layer, {})), "") << testimg::DepthName(depth);
        EXPECT_EQ(FirstDifference(region_one, fx.render(layer, Region({20, 30, 250, 200}))), "");
    }
}

// With no blur and no inversion the output must equal the input at each depth, on both render
// paths. This checks against the layer itself, where other tests compare one render with another
// and would miss a fault common to both.
TEST_F(FixtureFrames, ZeroRadiusCopyIsTheIdentity) {
    for (auto depth : testimg::kDepths) {
        Image layer = testimg::Pattern(33, 21, depth, 5);
        Instance fx = Make(0, kCopy);
        RenderOptions two;
        two.two_phase = true;
        EXPECT_EQ(FirstDifference(layer, fx.render(layer, {})), "");
        EXPECT_EQ(FirstDifference(layer, fx.render(layer, two)), "");
    }
}

TEST_F(FixtureFrames, ProxyRendersTheShrunkLayerInProxyPixels) {
    Image layer = testimg::Pattern(101, 47, lumetra::Depth::Sixteen, 9);
    // Copy with radius 0 leaves the pixels alone, so the proxy must equal the result of
    // ShrinkLayer and nothing else.
    Instance fx = Make(0, kCopy);
    RenderOptions half;
    half.downsample_x = {1, 2};
    half.downsample_y = {1, 3};
    Image proxy = fx.render(layer, half);
    // A partial last pixel is kept: 101 / 2 = 50.5 gives 51, and 47 / 3 = 15.67 gives 16.
    EXPECT_EQ(proxy.width(), 51);
    EXPECT_EQ(proxy.height(), 16);
    EXPECT_EQ(FirstDifference(lumetra::ShrinkLayer(layer, {1, 2}, {1, 3}, 1), proxy), "");
    half.region = IntRect{10, 5, 20, 9};  // proxy pixels
    Image part = fx.render(layer, half);
    // 20 - 10 = 10, the region's own width; a region taken in layer pixels would come out half as
    // wide.
    EXPECT_EQ(part.width(), 10);
    EXPECT_EQ(FirstDifference(proxy, part), "");
}

TEST_F(FixtureFrames, ParametersFollowTime) {
    Image layer = testimg::Pattern(40, 30, lumetra::Depth::Float, 11);
    Instance keyed(plugin_);
    keyed.set_keyframes(kRadius, {{10, 4}, {0, 0}});  // any order
    keyed.set_keyframes(kMode, {{0, kCopy}, {10, kInvert}});
    RenderOptions at;
    // Changes the shared options, so setting two_phase further down applies to the renders after
    // it.
    auto render_at = [&](double frame) {
        at.frame = frame;
        return keyed.render(layer, at);
    };
    // Radius 2 halfway, mode still Copy; at frame 10 both keys reached.
    EXPECT_EQ(FirstDifference(Make(2, kCopy).render(layer, {}), render_at(5)), "");
    // Radius runs from 0 to 4 over ten frames, so frame 9.9 gives 3.96. Mode does not blend: it
    // stays Copy until frame 10 itself.
    EXPECT_EQ(FirstDifference(Make(3.96, kCopy).render(layer, {}), render_at(9.9)), "");
    EXPECT_EQ(FirstDifference(Make(4, kInvert).render(layer, {}), render_at(10)), "");
    // The two-phase path reads its parameters by checking them out, where the render command is
    // handed them, so the values over time are checked there as well.
    at.two_phase = true;
    EXPECT_EQ(FirstDifference(Make(2, kCopy).render(layer, {}), render_at(5)), "");
}

// Values are checked when they are set, not when a frame is rendered. Each reason is a part of the
// message, which names the parameter and its range.
TEST_F(FixtureFrames, ValuesOutsideTheDeclaredRangeAreRefused) {
    Instance fx(plugin_);
    struct Case {
        int index;
        double value;
        const char* reason;
    };
    // NaN needs its own case, because it compares false with both ends of a range and would pass a
    // test for "below or above". Indices 0 and 3 lie just outside the two declared parameters.
    const Case cases[] = {
        {kRadius, 50.01, "Radius: 50.01 is outside the valid range 0 to 50"},
        {kRadius, -1, "outside the valid range"},
        {kRadius, std::nan(""), "outside the valid range"},
        {kMode, 3, "Mode: 3 names no choice (1 to 2)"},
        {kMode, 1.5, "names no choice"},
        {3, 1, "no parameter 3 (the effect declares 2)"},
        {0, 1, "no parameter 0"},
    };
    for (const Case& c : cases) {
        try {
            fx.set_constant(c.index, c.value);
            ADD_FAILURE() << c.reason;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // One bad key refuses the whole list, even after a good one.
    EXPECT_THROW(fx.set_keyframes(kRadius, {{0, 1}, {5, 51}}), Error);
    // Two keys on the same frame leave no single value for it.
    EXPECT_THROW(fx.set_keyframes(kRadius, {{5, 1}, {5, 2}}), Error);
    EXPECT_THROW(fx.set_keyframes(kRadius, {}), Error);
}

// Each bad request differs from the default options in one field, so that field is the reason for
// the refusal.
TEST_F(FixtureFrames, BadRenderRequestsAreRefused) {
    Image layer = testimg::Pattern(20, 10, lumetra::Depth::Eight);
    Instance fx = Make(1);
    struct Case {
        const char* what;
        RenderOptions options;
    };
    RenderOptions zero_den, upscale, no_fps, far_frame;
    zero_den.downsample_x = {1, 0};
    upscale.downsample_y = {3, 2};
    no_fps.fps = 0;
    far_frame.frame = 1e12;
    for (const Case& c : {Case{"den 0", zero_den}, Case{"3/2", upscale}, Case{"fps 0", no_fps},
                          Case{"frame 1e12", far_frame}}) {
        EXPECT_THROW(fx.render(layer, c.options), Error) << c.what;
    }
    // The layer has 20 * 10 = 200 pixels. A limit of 199 refuses it and 200 lets it through, so
    // the limit itself is allowed.
    fx.set_pixel_limit(199);
    EXPECT_THROW(fx.render(layer, {}), Error);
    fx.set_pixel_limit(200);
    // A caller's image must have the exact size of the result; one column short is refused.
    Image wrong(19, 10, lumetra::Depth::Eight);
    EXPECT_THROW(fx.render_into(layer, {}, wrong), Error);
    Image right(20, 10, lumetra::Depth::Eight);
    fx.render_into(layer, {}, right);
    EXPECT_EQ(FirstDifference(fx.render(layer, {}), right), "");
}

// Each row arms a host call that its depth and path really make: Iterate16 needs a 16-bit layer,
// and the checkouts need two phases. Otherwise the failure would stay armed and the render would
// succeed.
TEST_F(FixtureFrames, InjectedFailuresComeBackWithTheirCode) {
    struct Case {
        HostCall call;
        bool two_phase;
        lumetra::Depth depth;
        // Differs from the injected 77 only for AcquireSuite, where the effect returns its own
        // code and not the one it was given.
        int32_t expected;  // the fixture answers a refused suite with 13
        const char* what;
    };
    const Case cases[] = {
        {HostCall::Blur, false, lumetra::Depth::Eight, 77, "render"},
        {HostCall::Iterate8, false, lumetra::Depth::Eight, 77, "render"},
        {HostCall::Iterate16, false, lumetra::Depth::Sixteen, 77, "render"},
        {HostCall::IterateFloat, false, lumetra::Depth::Float, 77, "render"},
        {HostCall::GetPixelFormat, false, lumetra::Depth::Eight, 77, "render"},
        {HostCall::AcquireSuite, false, lumetra::Depth::Eight, ERR_MISSING_SUITE, "render"},
        {HostCall::CheckoutParam, true, lumetra::Depth::Eight, 77, "pre-render"},
        {HostCall::CheckinParam, true, lumetra::Depth::Eight, 77, "pre-render"},
        {HostCall::CheckoutLayer, true, lumetra::Depth::Eight, 77, "pre-render"},
        {HostCall::CheckoutLayerPixels, true, lumetra::Depth::Eight, 77, "region render"},
        {HostCall::CheckoutOutput, true, lumetra::Depth::Eight, 77, "region render"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.call));
        Image layer = testimg::Pattern(24, 16, c.depth);
        Instance fx = Make(2);
        RenderOptions options;
        options.two_phase = c.two_phase;
        // Rendered before arming, as the reference for the render after the failure.
        Image expected = fx.render(layer, options);
        lumetra::Arm(fx, {c.call, 77});
        try {
            fx.render(layer, options);
            ADD_FAILURE() << "rendered";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.expected);
            EXPECT_NE(std::string(e.what()).find(std::string(c.what) + " failed with code " +
                                                 std::to_string(c.expected)),
                      std::string::npos)
                << e.what();
        }
        // The same instance must work again, so a failed render may leave nothing behind that
        // changes the next one.
        EXPECT_EQ(FirstDifference(expected, fx.render(layer, options)), "");  // once only
    }
}

TEST_F(FixtureFrames, SkippedCallsFailLater) {
    Image layer = testimg::Pattern(24, 16, lumetra::Depth::Eight);
    Instance fx = Make(2);
    // The third field is the number of calls to let pass. One render makes one Blur call, so the
    // first render succeeds and the second fails. Code 0 stands for no particular code and comes
    // back as kHostErrInjected.
    lumetra::Arm(fx, {HostCall::Blur, 0, 1});
    fx.render(layer, {});
    try {
        fx.render(layer, {});
        ADD_FAILURE() << "rendered";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), lumetra::kHostErrInjected);
    }
}

TEST_F(FixtureFrames, CountersBalanceOverRenders) {
    Image layer = testimg::Pattern(24, 16, lumetra::Depth::Float);
    Instance fx = Make(2);
    fx.render(layer, {});
    // Counts belong to the instance and add up over its renders. The exact numbers hold although
    // the suite's other tests render through the same plug-in.
    auto c = lumetra::CountersOf(fx);
    EXPECT_EQ(c.suites_acquired, 3);  // world, blur, iterateFloat
    EXPECT_EQ(c.suites_released, 3);
    EXPECT_EQ(c.params_checked_out, 0);  // CMD_RENDER hands the values in
    RenderOptions two;
    two.two_phase = true;
    fx.render(layer, two);
    c = lumetra::CountersOf(fx);
    // Three more than before: the two-phase path acquires as many suites as the render command.
    EXPECT_EQ(c.suites_acquired, 6);
    EXPECT_EQ(c.suites_released, 6);
    EXPECT_EQ(c.params_checked_out, 3);  // radius in pre-render; mode and radius after
    EXPECT_EQ(c.params_checked_in, 3);
    EXPECT_EQ(c.handles_alive, 1);
}

// Each thread has its own instance over the shared plug-in and only reads the layer and the
// expected image.
TEST_F(FixtureFrames, InstancesRenderAtTheSameTime) {
    Image layer = testimg::Pattern(120, 90, lumetra::Depth::Sixteen, 13);
    Image expected = Make(3).render(layer, Region({10, 10, 100, 80}));
    // Sized before the threads start, so each can write to its own string without a lock and no
    // string moves.
    std::vector<std::string> results(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            Instance fx = Make(3);
            for (int k = 0; k < 5; ++k) {
                // Differences are collected over five renders and checked after the join; an empty
                // string means that each of them matched.
                results[i] +=
                    FirstDifference(expected, fx.render(layer, Region({10, 10, 100, 80})));
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "");
}

}  // namespace
