// CMD_RENDER through EffectMainExtra: pixels, host calls, geometry and failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/effect/recording_host.h"

namespace {

using test_host::MakeWorld;
using test_host::OwnedWorld;
using test_host::RecordingHost;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Renders images through the effect's entry point and compares output pixels, recorded host calls
// and returned codes with worked values. RenderSetup owns a host, two worlds and the parameter
// records; a test fills pixels, may change a field or inject a failure, and calls Render. The
// effect's callbacks land in that same host, so afterwards its log and out_world hold what to
// check. The host's blur only copies, which leaves the choke levels as the one thing that changes
// the pixels.
constexpr Fixed kChoke10 = 655360;

// An input layer and an output world of one depth, and the params of CMD_RENDER.
template <typename Pixel>
struct RenderSetup {
    RecordingHost host;
    std::unique_ptr<OwnedWorld> in_world;
    std::unique_ptr<OwnedWorld> out_world;
    ParamDef input{}, view{}, choke{};
    // The array points at members of this same object. The host cannot be copied, so neither can
    // the setup, and the pointers stay valid.
    ParamDef* params[PARAM_COUNT] = {&input, &view, &choke};

    RenderSetup(int width, int height, Fixed choke_value, int32_t view_value = VIEW_FINAL_OUTPUT)
        : in_world(MakeWorld<Pixel>(width, height)), out_world(MakeWorld<Pixel>(width, height)) {
        input.param_type = PARAM_TYPE_LAYER;
        // This copy of the world record shares the pixel buffer. Pixels written through In reach
        // the render, but a later change to a field such as row_bytes has to be made on
        // input.u.layer.world.
        input.u.layer.world = in_world->world;
        view.param_type = PARAM_TYPE_POPUP;
        view.u.popup.value = view_value;
        choke.param_type = PARAM_TYPE_FIXED_SLIDER;
        choke.u.slider.value = choke_value;
        // The copy inside the parameter is named, not in_world->world, because its address is the
        // one the effect passes to the blur.
        host.Name(&input.u.layer.world, "in");
        host.Name(&out_world->world, "out");
    }
    Pixel& In(int x, int y) { return in_world->At<Pixel>(x, y); }
    Pixel& Out(int x, int y) { return out_world->At<Pixel>(x, y); }
    int32_t Render() { return host.Send(CMD_RENDER, params, &out_world->world); }
};

template <typename Pixel>
bool Same(const Pixel& a, const Pixel& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The float worked value is given to four places.
void ExpectPixel(const PixelFloat& got, const PixelFloat& want) {
    // The tolerance is half a unit in the fourth decimal place.
    EXPECT_NEAR(got.alpha, want.alpha, 5e-5f);
    EXPECT_NEAR(got.red, want.red, 5e-5f);
    EXPECT_NEAR(got.green, want.green, 5e-5f);
    EXPECT_NEAR(got.blue, want.blue, 5e-5f);
}
template <typename Pixel>
void ExpectPixel(const Pixel& got, const Pixel& want) {
    EXPECT_TRUE(Same(got, want)) << "alpha " << got.alpha << " red " << got.red << " green "
                                 << got.green << " blue " << got.blue;
}

template <typename Pixel>
void ExpectChokeTen(Pixel in, Pixel final_out, Pixel matte_out) {
    for (int32_t view : {VIEW_FINAL_OUTPUT, VIEW_MATTE}) {
        SCOPED_TRACE(view == VIEW_MATTE ? "matte" : "final output");
        RenderSetup<Pixel> s(3, 2, kChoke10, view);
        s.in_world->Fill(in);
        // A fatal failure leaves only this helper, so the next depth in the calling test still
        // runs.
        ASSERT_EQ(s.Render(), ERR_NONE);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                ExpectPixel(s.Out(x, y), view == VIEW_MATTE ? matte_out : final_out);
    }
}

// Choke Matte 10 with the identity blur: the window 213..232 alone decides.
TEST(Render, ChokeTenAtEveryDepthAndView) {
    {
        SCOPED_TRACE("8 bits");
        // (220 - 213) / (232 - 213) x 255 = 93.9, which rounds to 94. The final view changes alpha
        // alone; the matte view sets full alpha and puts 94 in each colour.
        ExpectChokeTen<Pixel8>({220, 10, 20, 30}, {94, 10, 20, 30}, {255, 94, 94, 94});
    }
    {
        SCOPED_TRACE("16 bits");
        ExpectChokeTen<Pixel16>({27379, 100, 200, 300}, {109, 100, 200, 300},
                                {32768, 109, 109, 109});
    }
    {
        SCOPED_TRACE("32 bits");
        // 0.85 is 216.75 on the 0..255 scale, and (216.75 - 213) / 19 = 0.19737, within the
        // tolerance of 0.1974.
        ExpectChokeTen<PixelFloat>({0.85f, 0.1f, 0.2f, 0.3f}, {0.1974f, 0.1f, 0.2f, 0.3f},
                                   {1.0f, 0.1974f, 0.1974f, 0.1974f});
    }
}

template <typename Pixel>
std::vector<std::string> ExpectedRenderLog(const std::string& iterate) {
    // The world suite is held just for the depth query, and each blur pass acquires and releases
    // its own suite. The first pass goes from in to out, the second works on out in place.
    std::vector<std::string> log = {
        "acquire_suite(HS World Suite, 2)",       "get_pixel_format(out)",
        "release_suite(HS World Suite, 2)",       "acquire_suite(NVB Blur Suite, 1)",
        "blur(ref, in, 5, 5, 113, 1, 0, 0, out)", "release_suite(NVB Blur Suite, 1)",
        "acquire_suite(NVB Blur Suite, 1)",       "blur(ref, out, 5, 5, 113, 1, 0, 0, out)",
        "release_suite(NVB Blur Suite, 1)",
    };
    // The area is one column wide and 4 rows high: the row function is called once per row and
    // walks that row's pixels itself.
    const std::string call = "(in_data, 0, 26, out, (0,0,1,4), out)";
    // Only the float iterator comes from a suite; the other two are reached through the utility
    // callbacks.
    if (iterate == "iterate_float") log.push_back("acquire_suite(HS iterateFloat Suite, 1)");
    log.push_back(iterate + call);
    if (iterate == "iterate_float") log.push_back("release_suite(HS iterateFloat Suite, 1)");
    return log;
}

template <typename Pixel>
void ExpectRenderLog(const std::string& iterate) {
    // Width and height differ, so a mix-up shows: swapped, the progress value would be 2 x 11 + 7
    // = 29, not 26.
    RenderSetup<Pixel> s(7, 4, kChoke10);
    ASSERT_EQ(s.Render(), ERR_NONE);
    EXPECT_THAT(s.host.Log(), ElementsAreArray(ExpectedRenderLog<Pixel>(iterate)));
}

// Each blur pass gets half the radius; progress_final = 2 x (7 + 4) - 0 + 4.
TEST(Render, HostCallsInOrder) {
    ExpectRenderLog<Pixel8>("iterate8");
    ExpectRenderLog<Pixel16>("iterate16");
    ExpectRenderLog<PixelFloat>("iterate_float");
}

TEST(Render, ExtentHintGovernsRowsAndColumns) {
    // progress_final is 2 x (width + height) - top + bottom; the first case gives 2 x 300 - 20 +
    // 70 = 650. The area runs from left to left + 1 even when the extent is empty.
    const struct {
        int width, height;
        IntRect extent;
        const char* area;
        const char* progress_final;
    } cases[] = {
        {200, 100, {10, 20, 110, 70}, "(10,20,11,70)", "650"},
        {1920, 1080, {0, 0, 1920, 1080}, "(0,0,1,1080)", "7080"},
        {8, 4, {3, 1, 3, 4}, "(3,1,4,4)", "27"},  // right == left: nothing rewritten
        {8, 4, {0, 2, 8, 2}, "(0,2,1,2)", "24"},  // top == bottom: no row at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area);
        RenderSetup<Pixel8> s(c.width, c.height, kChoke10);
        // Only the output world is narrowed; the input's hint still covers the whole image, so the
        // checks show which one is followed.
        s.out_world->world.extent_hint = c.extent;
        s.in_world->Fill(Pixel8{220, 1, 2, 3});
        ASSERT_EQ(s.Render(), ERR_NONE);
        // Arguments are indexed as Iterate records them: 2 is the final progress value and 4 the
        // area.
        const auto iterate = s.host.CallsTo("iterate8").at(0).args;
        EXPECT_EQ(iterate.at(4), c.area);
        EXPECT_EQ(iterate.at(2), c.progress_final);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const bool inside = x >= c.extent.left && x < c.extent.right && y >= c.extent.top &&
                                    y < c.extent.bottom;
                // outside the extent the output keeps the twice-blurred input
                ASSERT_EQ(s.Out(x, y).alpha, inside ? 94 : 220) << x << "," << y;
                ASSERT_EQ(s.Out(x, y).red, 1);
            }
        }
    }
}

// Zero choke: no blur reach and the identity window (clamped to 0..1 for float).
TEST(Render, ZeroChokeWritesBackTheBlurredAlpha) {
    RenderSetup<Pixel8> s8(256, 1, 0);
    for (int a = 0; a < 256; ++a) s8.In(a, 0) = {uint8_t(a), 5, 6, 7};
    ASSERT_EQ(s8.Render(), ERR_NONE);
    for (int a = 0; a < 256; ++a) ASSERT_TRUE(Same(s8.Out(a, 0), Pixel8{uint8_t(a), 5, 6, 7}));
    for (const auto& blur : s8.host.CallsTo("blur")) {
        EXPECT_EQ(blur.args.at(2), "0");
        EXPECT_EQ(blur.args.at(3), "0");
    }

    // Creating this setup points the callbacks at its host, so s8 must be finished with rendering
    // by now.
    RenderSetup<PixelFloat> sf(4, 1, 0);
    const float alphas[] = {-0.5f, 0.25f, 1.0f, 1.5f};
    const float want[] = {0.0f, 0.25f, 1.0f, 1.0f};
    for (int x = 0; x < 4; ++x) sf.In(x, 0) = {alphas[x], 0, 0, 0};
    ASSERT_EQ(sf.Render(), ERR_NONE);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(sf.Out(x, 0).alpha, want[x]);
}

TEST(Render, OnlyViewTwoIsTheMatte) {
    // Views 0 and 3 give the same pixel as view 1, so a value outside the known views falls back
    // to the final output.
    const struct {
        int32_t view;
        Pixel8 out;
    } cases[] = {
        {0, {94, 1, 2, 3}}, {1, {94, 1, 2, 3}}, {2, {255, 94, 94, 94}}, {3, {94, 1, 2, 3}}};
    for (const auto& c : cases) {
        RenderSetup<Pixel8> s(1, 1, kChoke10, c.view);
        s.In(0, 0) = {220, 1, 2, 3};
        ASSERT_EQ(s.Render(), ERR_NONE);
        ExpectPixel(s.Out(0, 0), c.out);
    }
}

// The output world decides the depth; the input's format is never asked.
TEST(Render, OnlyTheOutputDepthIsAsked) {
    RenderSetup<Pixel16> s(2, 2, kChoke10);
    // With unequal formats the host's blur copies nothing and out stays zero, so the test looks at
    // calls and not at pixels.
    s.input.u.layer.world.pixel_format = PIXEL_FORMAT_8;
    ASSERT_EQ(s.Render(), ERR_NONE);
    EXPECT_THAT(s.host.CallsTo("get_pixel_format").at(0).args, ElementsAre("out"));
    EXPECT_EQ(s.host.Count("get_pixel_format"), 1);
    EXPECT_EQ(s.host.Count("iterate16"), 1);
}

TEST(Render, FailureTable) {
    const struct {
        const char* what;
        const char* fail = nullptr;  // the host call made to fail
        int32_t code = 0;            // with this code
        int nth = 0;                 // on its nth call (0: every call)
        bool float_world = false;
        uint32_t out_format = PIXEL_FORMAT_8;
        int32_t result;
        // A failing blur counts here too, since Record logs a call before it returns the code.
        int blurs;
        bool iterated = false;
        const char* message = "";
    } cases[] = {
        {.what = "unknown output format",
         .out_format = 0,
         .result = ERR_HOST_CALLBACK,
         .blurs = 0,
         .message = "Unexpected pixel format in LMFX_GetEffectWorldRGBDepth()"},
        {.what = "depth query fails",
         .fail = "get_pixel_format",
         .code = 5,
         .result = 5,
         .blurs = 0},
        {.what = "world suite refused",
         .fail = "acquire_suite(HS World Suite)",
         .code = 5,
         .result = ERR_HOST_CALLBACK,
         .blurs = 0,
         .message = "Not able to acquire LMFX Suite."},
        {.what = "first blur fails", .fail = "blur", .code = 7, .nth = 1, .result = 7, .blurs = 1},
        {.what = "second blur fails", .fail = "blur", .code = 8, .nth = 2, .result = 8, .blurs = 2},
        {.what = "blur suite refused",
         .fail = "acquire_suite(NVB Blur Suite)",
         .code = 5,
         .result = ERR_MISSING_SUITE,
         .blurs = 0,
         .message = "Not able to acquire LMFX Suite."},
        {.what = "iterate fails",
         .fail = "iterate8",
         .code = 9,
         .result = 9,
         .blurs = 2,
         .iterated = true},
        {.what = "float iterate suite refused",
         .fail = "acquire_suite(HS iterateFloat Suite)",
         .code = 5,
         .float_world = true,
         .out_format = PIXEL_FORMAT_FLOAT,
         .result = ERR_MISSING_SUITE,
         .blurs = 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RenderSetup<PixelFloat> s(2, 2, kChoke10);  // room for any depth
        s.out_world->world.pixel_format = c.out_format;
        s.input.u.layer.world.pixel_format = c.out_format;
        if (!c.float_world) {
            // Two Pixel8 pixels take 8 bytes, not the 32 of the float layout. Both worlds change
            // alike, because the blur copies only between equal formats and strides.
            s.out_world->world.row_bytes = 2 * sizeof(Pixel8);
            s.input.u.layer.world.row_bytes = 2 * sizeof(Pixel8);
        }
        s.in_world->Fill(PixelFloat{0.5f, 0.5f, 0.5f, 0.5f});
        if (c.fail) s.host.Fail(c.fail, c.code, c.nth);
        // This refusal also withholds the table. The other two suite refusals leave one behind
        // along with code 5, so there the effect has to go by the code.
        if (c.fail && std::string(c.fail) == "acquire_suite(HS World Suite)")
            s.host.acquire_leaves_table = false;
        EXPECT_EQ(s.Render(), c.result);
        EXPECT_EQ(s.host.Count("blur"), c.blurs);
        EXPECT_EQ(s.host.Count("iterate8") + s.host.Count("iterate_float") > 0, c.iterated);
        EXPECT_STREQ(s.host.out.return_msg, c.message);
        EXPECT_EQ(s.host.out.out_flags, *c.message ? OUT_FLAG_DISPLAY_ERROR_MESSAGE : 0u);
        // Each granted acquire needs one release, also after a failed blur, and a refused one gets
        // none. Refusing the float iterate suite gives 4 acquires (world, blur, blur, iterate) and
        // 3 releases.
        EXPECT_EQ(s.host.Count("acquire_suite"),
                  s.host.Count("release_suite") +
                      (c.fail && std::string(c.fail).starts_with("acquire_suite") ? 1 : 0));
        if (c.blurs == 0) {
            // MakeWorld zeroes the pixels, and pixel (0, 0) starts at the buffer's first byte
            // whatever the stride.
            EXPECT_EQ(s.Out(0, 0).alpha, 0.0f);  // output untouched
        }
    }
}

}  // namespace
