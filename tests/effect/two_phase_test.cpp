// CMD_PRE_RENDER and CMD_REGION_RENDER through EffectMainExtra.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tests/effect/recording_host.h"

namespace {

using test_host::MakeWorld;
using test_host::RecordingHost;
using test_host::Rect;
using testing::ElementsAre;

// Plays the host for a render split in two and checks what the effect asks for, in what order, and
// what it hands back. A test builds a setup whose RecordingHost holds the parameters and prepared
// answers, calls Send on it once, then compares the recorded calls and the output. The first step
// reads the choke and turns it into wider rectangles; the second reads view and choke again,
// fetches pixels and output world from the host and renders. The setups share no state, so neither
// step depends here on the other having run. Answers and injected failures must be in place before
// Send.
constexpr Fixed kChoke10 = 655360;

// Compares raw bytes, which is enough to show that a failed call left a rectangle as it was.
bool SameRect(const IntRect& a, const IntRect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The host's side of one pre-render: its request, its answer, the effect's report.
struct PreRenderSetup {
    RecordingHost host;
    PreRenderInput input{};
    PreRenderOutput output{};
    // Holds the addresses of this object's own members, so a copied or moved setup would still
    // point into the old one. Build it in place.
    PreRenderExtra extra{&input, &output, &host.pre_render_cb};

    // The last two rectangles are what the host will answer to checkout_layer. The effect's own
    // report goes to output.
    PreRenderSetup(Fixed choke, IntRect request, IntRect result, IntRect max_result) {
        host.SetChoke(choke);
        input.request.rect = request;
        host.checkout_answer.result_rect = result;
        host.checkout_answer.max_result_rect = max_result;
    }
    // out_data, params and output are null: pre-render must not read them.
    int32_t Send() {
        // The rectangles come back through extra, so the return value carries the error code
        // alone.
        return host.entry(CMD_PRE_RENDER, &host.in, nullptr, nullptr, nullptr, &extra);
    }
};

// The widening is the host's ceil of twice the radius; the radius already carries
// the downsample factors, so they do not enter a second time.
TEST(PreRender, WideningTable) {
    // A Fixed counts 65536 to the unit, so 16384 is a choke of 0.25 and doubles to 0.5, which ceil
    // makes 1. The sign drops out: -6553600 is -100 and widens by 200. With unequal factors both
    // axes get the same margin: choke 5 at 1/1 by 1/2 has the mean factor 0.75, radius 3.75, and
    // 7.5 rounds up to 8.
    const struct {
        Fixed choke;
        RationalScale dx, dy;
        int32_t ex, ey;
        const char* ceil_arg;
    } cases[] = {
        {0, {1, 1}, {1, 1}, 0, 0, "0"},
        {16384, {1, 1}, {1, 1}, 1, 1, "0.5"},
        {65536, {1, 1}, {1, 1}, 2, 2, "2"},
        {kChoke10, {1, 1}, {1, 1}, 20, 20, "20"},
        {-6553600, {1, 1}, {1, 1}, 200, 200, "200"},
        {kChoke10, {1, 2}, {1, 2}, 10, 10, "10"},
        {kChoke10, {1, 4}, {1, 4}, 5, 5, "5"},
        {-327680, {1, 1}, {1, 2}, 8, 8, "7.5"},
        {kChoke10, {1, 0}, {1, 0}, 20, 20, "20"},  // a zero denominator counts as 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "choke " << c.choke << " at " << c.dx.num << "/"
                                        << c.dx.den << " x " << c.dy.num << "/" << c.dy.den);
        // Request and both answers are the same rectangle, so one expected value serves for the
        // rectangle sent to the host and for the maximum reported back.
        PreRenderSetup s(c.choke, {100, 100, 300, 200}, {100, 100, 300, 200}, {100, 100, 300, 200});
        s.host.in.downsample_x = c.dx;
        s.host.in.downsample_y = c.dy;
        ASSERT_EQ(s.Send(), ERR_NONE);
        const IntRect want{100 - c.ex, 100 - c.ey, 300 + c.ex, 200 + c.ey};
        EXPECT_EQ(Rect(s.host.last_request.rect), Rect(want));
        EXPECT_EQ(Rect(s.output.max_result_rect), Rect(want));
        const auto ceils = s.host.CallsTo("ceil");
        // Must stop the test here on a wrong count, because the next lines index both entries.
        ASSERT_EQ(ceils.size(), 2u);
        EXPECT_EQ(ceils[0].args[0], c.ceil_arg);
        EXPECT_EQ(ceils[1].args[0], c.ceil_arg);
    }
}

// The choke is checked in before its value is used, and the layer is requested last because its
// rectangle depends on the margin: 100 - 20 = 80 on the left, 200 + 20 = 220 at the bottom.
TEST(PreRender, HostCallsInOrder) {
    PreRenderSetup s(kChoke10, {100, 100, 300, 200}, {150, 120, 250, 180}, {150, 120, 250, 180});
    ASSERT_EQ(s.Send(), ERR_NONE);
    EXPECT_THAT(s.host.Log(),
                ElementsAre("checkout_param(ref, 2, 240, 10, 240)",
                            "checkin_param(ref, the checked-out record)", "ceil(20)", "ceil(20)",
                            "checkout_layer(ref, 0, 0, (80,80,320,220), 240, 10, 240)"));
}

TEST(PreRender, ReportedRectangles) {
    const IntRect kNever{-7, -7, -7, -7};  // what the host left in the output
    // The host's result is widened and then cut to the request: in the height-only row the left
    // edge goes from 0 to -20 and back to 0, while top and bottom, both 50, open to 30 and 70. The
    // maximum is widened without a cut, so 1920 x 1080 becomes -20 to 1940 by -20 to 1100. Equal
    // left and right edges suppress the result but not the maximum.
    const struct {
        const char* what;
        Fixed choke;
        IntRect request, result, max_result;
        IntRect want_result, want_max;
    } cases[] = {
        {"clipped to the request",
         kChoke10,
         {100, 100, 300, 200},
         {150, 120, 250, 180},
         {150, 120, 250, 180},
         {130, 100, 270, 200},
         {130, 100, 270, 200}},
        {"max not clipped",
         kChoke10,
         {100, 100, 300, 200},
         {150, 120, 250, 180},
         {0, 0, 1920, 1080},
         {130, 100, 270, 200},
         {-20, -20, 1940, 1100}},
        {"left == right keeps the host's result",
         kChoke10,
         {100, 100, 300, 200},
         {0, 0, 0, 0},
         {0, 0, 1920, 1080},
         kNever,
         {-20, -20, 1940, 1100}},
        {"empty in height only still counts",
         kChoke10,
         {0, 0, 1920, 1080},
         {0, 50, 100, 50},
         {0, 0, 1920, 1080},
         {0, 30, 120, 70},
         {-20, -20, 1940, 1100}},
        {"zero choke",
         0,
         {10, 20, 30, 40},
         {0, 0, 100, 100},
         {0, 0, 100, 100},
         {10, 20, 30, 40},
         {0, 0, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PreRenderSetup s(c.choke, c.request, c.result, c.max_result);
        // Seeded with a rectangle no row expects from a calculation, so an unwritten result can be
        // told from a written one.
        s.output.result_rect = kNever;
        ASSERT_EQ(s.Send(), ERR_NONE);
        EXPECT_EQ(Rect(s.output.result_rect), Rect(c.want_result));
        EXPECT_EQ(Rect(s.output.max_result_rect), Rect(c.want_max));
    }
}

// The request reaches the host as a copy: the alpha bit added, field 0, the color
// of transparent pixels asked for, the host's own bytes unchanged.
TEST(PreRender, RequestCopy) {
    // A zero choke keeps the rectangle unwidened, which leaves the other request fields as the
    // sole differences to look for.
    PreRenderSetup s(0, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4});
    s.input.request.field = 3;
    // Lacks the lowest bit, so the 0x7 expected below shows that the bit is added to the host's
    // mask rather than replacing it.
    s.input.request.channel_mask = 0x6;
    for (int i = 0; i < 19; ++i) s.input.request.host_19[i] = static_cast<uint8_t>(0xC0 + i);
    const RenderRequest before = s.input.request;
    ASSERT_EQ(s.Send(), ERR_NONE);
    const RenderRequest& sent = s.host.last_request;
    EXPECT_EQ(Rect(sent.rect), "(1,2,3,4)");
    EXPECT_EQ(sent.field, 0);
    EXPECT_EQ(sent.channel_mask, 0x7u);
    EXPECT_EQ(sent.preserve_rgb_of_zero_alpha, 1);
    EXPECT_EQ(std::memcmp(sent.host_19, before.host_19, sizeof sent.host_19), 0);
    EXPECT_EQ(std::memcmp(&s.input.request, &before, sizeof before), 0);  // the host's own
}

TEST(PreRender, FailureTable) {
    // The call list ends at the failing call: a failed checkout is not followed by a checkin, and
    // a failed checkin stops the work before any ceil. The host's code is returned unchanged.
    const struct {
        const char* fail;
        int32_t code;
        std::vector<std::string> calls;
    } cases[] = {
        {"checkout_param", 3, {"checkout_param"}},
        {"checkin_param", 9, {"checkout_param", "checkin_param"}},
        {"checkout_layer",
         6,
         {"checkout_param", "checkin_param", "ceil", "ceil", "checkout_layer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        PreRenderSetup s(kChoke10, {100, 100, 300, 200}, {150, 120, 250, 180}, {0, 0, 1920, 1080});
        // Eight different numbers, so a write to any single edge would show.
        const PreRenderOutput before{{1, 2, 3, 4}, {5, 6, 7, 8}, {}};
        s.output = before;
        s.host.Fail(c.fail, c.code);
        EXPECT_EQ(s.Send(), c.code);
        EXPECT_EQ(s.host.Names(), c.calls);
        EXPECT_TRUE(SameRect(s.output.result_rect, before.result_rect));
        EXPECT_TRUE(SameRect(s.output.max_result_rect, before.max_result_rect));
    }
}

// The host's side of one region render: pixels checked out under id 0, an output.
struct RegionSetup {
    RecordingHost host;
    std::unique_ptr<test_host::OwnedWorld> in_world = MakeWorld<Pixel8>(3, 2);
    // Its pixels are expected to start with alpha 0, which the failure table uses as the sign that
    // nothing was rendered.
    std::unique_ptr<test_host::OwnedWorld> out_world = MakeWorld<Pixel8>(3, 2);
    RegionRenderExtra extra{nullptr, &host.region_render_cb};

    RegionSetup(int32_t view, Fixed choke) {
        host.SetView(view);
        host.SetChoke(choke);
        // The host lends these worlds by pointer. They belong to the setup and have to outlive
        // Send.
        host.layer_pixels = &in_world->world;
        host.output_world = &out_world->world;
        host.Name(&in_world->world, "in");
        host.Name(&out_world->world, "out");
        // Alpha comes first, then red, green and blue. A uniform frame makes the expected value
        // the same at whichever pixel a test looks.
        in_world->Fill(Pixel8{220, 1, 2, 3});
    }
    // params and output are null: region render must not read them.
    int32_t Send() {
        return host.entry(CMD_REGION_RENDER, &host.in, &host.out, nullptr, nullptr, &extra);
    }
};

TEST(RegionRender, HostCallsInOrder) {
    RegionSetup s(VIEW_FINAL_OUTPUT, kChoke10);
    ASSERT_EQ(s.Send(), ERR_NONE);
    const std::vector<std::string> log = s.host.Log();
    // Guards the iterator arithmetic below, which needs at least eight entries.
    ASSERT_GE(log.size(), 8u);
    // Compares just the opening: view before choke, each checked in before the next step, then
    // pixels, output world and the depth query on the output. What rendering does afterwards is
    // left open.
    EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 8),
                ElementsAre("checkout_param(ref, 1, 240, 10, 240)",
                            "checkin_param(ref, the checked-out record)",
                            "checkout_param(ref, 2, 240, 10, 240)",
                            "checkin_param(ref, the checked-out record)",
                            "checkout_layer_pixels(ref, 0)", "checkout_output(ref)",
                            "acquire_suite(HS World Suite, 2)", "get_pixel_format(out)"));
    EXPECT_EQ(s.host.CallsTo("blur").at(0).args.at(1), "in");
    // The effect does not hand the layer pixels back itself, on success here or on failure in the
    // table further down.
    EXPECT_EQ(s.host.Count("checkin_layer_pixels"), 0);
    EXPECT_EQ(s.out_world->At<Pixel8>(2, 1).alpha, 94);
}

// Values 0 and 3 behave like the final output instead of failing. The same choked alpha, 94 from
// an input of 220, lands in alpha there with red still 1; in the matte view it lands in red under
// an alpha of 255.
TEST(RegionRender, OnlyViewTwoIsTheMatte) {
    for (int32_t view : {0, 1, 2, 3}) {
        SCOPED_TRACE(view);
        RegionSetup s(view, kChoke10);
        ASSERT_EQ(s.Send(), ERR_NONE);
        const Pixel8 px = s.out_world->At<Pixel8>(0, 0);
        EXPECT_EQ(px.alpha, view == 2 ? 255 : 94);
        EXPECT_EQ(px.red, view == 2 ? 94 : 1);
    }
}

TEST(RegionRender, FailureTable) {
    // The number in nth picks which call of that name fails: the view is read first, so 1 on
    // checkout_param hits the view and 2 on checkin_param hits the choke.
    const struct {
        const char* what;
        const char* fail;
        int32_t code;
        int nth;
        int32_t result;
        const char* last_call;
    } cases[] = {
        {"view checkout", "checkout_param", 3, 1, 3, "checkout_param"},
        {"choke checkin", "checkin_param", 9, 2, 9, "checkin_param"},
        {"input pixels", "checkout_layer_pixels", 5, 0, 5, "checkout_layer_pixels"},
        {"output world", "checkout_output", 6, 0, 6, "checkout_output"},
        {"render", "blur", 7, 0, 7, "blur"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegionSetup s(VIEW_FINAL_OUTPUT, kChoke10);
        s.host.Fail(c.fail, c.code, c.nth);
        EXPECT_EQ(s.Send(), c.result);
        // Trailing releases are dropped because a failed blur is still followed by suite cleanup,
        // and the row names the last call before it.
        std::vector<std::string> names = s.host.Names();
        while (!names.empty() && names.back() == "release_suite") names.pop_back();
        EXPECT_EQ(names.back(), c.last_call);
        EXPECT_EQ(s.host.Count("checkin_layer_pixels"), 0);
        EXPECT_EQ(s.out_world->At<Pixel8>(0, 0).alpha, 0);  // nothing rendered
    }
}

TEST(RegionRender, UnknownOutputFormatEndsWithMessage) {
    RegionSetup s(VIEW_FINAL_OUTPUT, kChoke10);
    // A tag that matches no known depth. It is set on the output world, whose format decides the
    // depth.
    s.out_world->world.pixel_format = FourBytesLE('x', 'x', 'x', 'x');
    EXPECT_EQ(s.Send(), ERR_HOST_CALLBACK);
    EXPECT_STREQ(s.host.out.return_msg, "Unexpected pixel format in LMFX_GetEffectWorldRGBDepth()");
    EXPECT_EQ(s.host.out.out_flags, OUT_FLAG_DISPLAY_ERROR_MESSAGE);
    // The depth is settled before any pixel work, so an unknown format ends the render ahead of
    // the blur.
    EXPECT_EQ(s.host.Count("blur"), 0);
}

}  // namespace
