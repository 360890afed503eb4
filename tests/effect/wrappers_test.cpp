// Suite acquisition, the scoped suite calls, the depth query and the parameter reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tests/effect/recording_host.h"
#include "wrappers/param_reader.h"
#include "wrappers/suite_calls.h"
#include "wrappers/suites.h"
#include "wrappers/world_depth.h"

namespace {

using test_host::MakeWorld;
using test_host::RecordingHost;
using testing::ElementsAre;

// Checks the thin layer between the effect and the host's function tables: what each wrapper
// passes on, which error code it gives back, and whether it writes a message into the output
// record. Tests inject a failure into a RecordingHost, make the call, then read the call log and
// that record. Two acquisition rules stand side by side: the LMFX functions go by whether a table
// arrived, while the scoped calls also insist on a zero code. A suite that was obtained is
// released once per call, whether the work succeeds or not.
constexpr uint32_t kMessageFlag = OUT_FLAG_DISPLAY_ERROR_MESSAGE;

// Covers the whole record, message text included, so equality means the wrapper wrote nothing
// lasting into it.
bool SameBytes(const HostOutData& a, const HostOutData& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// --- LMFX_AcquireSuite / LMFX_ReleaseSuite: judged by the table alone

TEST(AcquireSuite, NonzeroCodeWithTableIsSuccess) {
    RecordingHost host;
    // The host returns 7 but still hands over its table, and the table wins: no error, no flag.
    host.Fail("acquire_suite", 7);
    const void* table = nullptr;
    EXPECT_EQ(LMFX_AcquireSuite(&host.in, &host.out, kWorldSuiteName, 2, nullptr, &table),
              ERR_NONE);
    EXPECT_EQ(table, &host.world_suite);
    EXPECT_EQ(host.out.out_flags, 0u);
}

TEST(AcquireSuite, FailuresReport516WithText) {
    // All three rows come back without a table and end in the same code. A null error_text selects
    // the built-in wording; otherwise the caller's text is used.
    const struct {
        const char* what;
        bool broker;
        const char* error_text;
        const char* message;
    } cases[] = {
        {"zero code, no table", true, nullptr, "Not able to acquire LMFX Suite."},
        {"no broker", false, nullptr, "Not able to acquire LMFX Suite."},
        {"caller's text", true, "World suite missing.", "World suite missing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        host.acquire_leaves_table = false;
        // Without a broker there is nobody to ask, so no acquire call is logged, yet the message
        // is still written.
        if (!c.broker) host.in.basic = nullptr;
        // Starts non-null on purpose: a caller that tests the pointer instead of the code must not
        // find a stale value after a failure.
        const void* table = &host;  // must come back null
        EXPECT_EQ(LMFX_AcquireSuite(&host.in, &host.out, kWorldSuiteName, 2, c.error_text, &table),
                  ERR_HOST_CALLBACK);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(host.out.out_flags, kMessageFlag);
        EXPECT_STREQ(host.out.return_msg, c.message);
        EXPECT_EQ(host.Count("acquire_suite"), c.broker ? 1 : 0);
        // texts go through the host's sprintf as the whole format
        EXPECT_EQ(host.CallsTo("sprintf").at(0).args.at(1), c.message);
    }
}

TEST(ReleaseSuite, BrokerErrorIsIgnored) {
    RecordingHost host;
    // A release that the host rejects still counts as done. The 9 is swallowed and no message is
    // shown.
    host.Fail("release_suite", 9);
    EXPECT_EQ(LMFX_ReleaseSuite(&host.in, &host.out, kWorldSuiteName, 2, nullptr), ERR_NONE);
    EXPECT_THAT(host.CallsTo("release_suite").at(0).args, ElementsAre(kWorldSuiteName, "2"));
    EXPECT_EQ(host.out.out_flags, 0u);
}

TEST(ReleaseSuite, NoBrokerReports516) {
    // The null entry expects the default wording, the other its own text. The cast gives the list
    // one element type.
    for (const char* text : {static_cast<const char*>(nullptr), "Custom release text."}) {
        RecordingHost host;
        // The missing broker is the one release failure tested here that is reported, unlike an
        // error code coming from the broker itself.
        host.in.basic = nullptr;
        EXPECT_EQ(LMFX_ReleaseSuite(&host.in, &host.out, kWorldSuiteName, 2, text),
                  ERR_HOST_CALLBACK);
        EXPECT_EQ(host.out.out_flags, kMessageFlag);
        EXPECT_STREQ(host.out.return_msg, text ? text : "Not able to release LMFX Suite.");
    }
}

// --- BlurWorld and IterateFloat through ScopedSuite

struct BlurFixture {
    RecordingHost host;
    std::unique_ptr<test_host::OwnedWorld> src = MakeWorld<Pixel8>(2, 2);
    std::unique_ptr<test_host::OwnedWorld> dst = MakeWorld<Pixel8>(2, 2);
    BlurFixture() {
        // The log shows these names in place of addresses, so the argument checks can tell source
        // from destination.
        host.Name(&src->world, "src");
        host.Name(&dst->world, "dst");
    }
    // Takes the output record as an argument because one test passes null, where a refusal must be
    // reported by code alone.
    int32_t Blur(HostOutData* out_data) {
        return BlurWorld(&host.in, out_data, &src->world, 2.5f, 2.5f, 113, 1, 0, 0, &dst->world);
    }
};

TEST(BlurWorld, PassesArgumentsWithTheEffectRef) {
    BlurFixture f;
    EXPECT_EQ(f.Blur(&f.host.out), ERR_NONE);
    EXPECT_THAT(f.host.Names(), ElementsAre("acquire_suite", "blur", "release_suite"));
    EXPECT_THAT(f.host.calls[0].args, ElementsAre(kBlurSuiteName, "1"));
    // The first argument is the effect reference, which BlurWorld takes out of the input record.
    // IterateFloat below hands over the record's pointer instead.
    EXPECT_THAT(f.host.calls[1].args,
                ElementsAre("ref", "src", "2.5", "2.5", "113", "1", "0", "0", "dst"));
    EXPECT_THAT(f.host.calls[2].args, ElementsAre(kBlurSuiteName, "1"));
}

// Refused, failed or out of memory: the code, and exactly one release for every
// suite that was acquired.
TEST(BlurWorld, FailureTable) {
    // A nonzero acquire code is a refusal even when a table was left, which is stricter than
    // LMFX_AcquireSuite. The host's 5 is then replaced by ERR_MISSING_SUITE and nothing is
    // released. A failing blur keeps its own code, 7, and an allocation exception becomes
    // ERR_OUT_OF_MEMORY; both come after the acquisition, so both still release.
    const struct {
        const char* what;
        int32_t acquire_code;
        bool leaves_table;
        bool broker;
        int32_t blur_code;
        bool bad_alloc;
        int32_t result;
        std::vector<std::string> calls;
    } cases[] = {
        {"refused", 5, false, true, 0, false, ERR_MISSING_SUITE, {"acquire_suite"}},
        {"refused with a table", 5, true, true, 0, false, ERR_MISSING_SUITE, {"acquire_suite"}},
        {"zero code, no table", 0, false, true, 0, false, ERR_MISSING_SUITE, {"acquire_suite"}},
        {"no broker", 0, true, false, 0, false, ERR_MISSING_SUITE, {}},
        {"blur fails", 0, true, true, 7, false, 7, {"acquire_suite", "blur", "release_suite"}},
        {"out of memory",
         0,
         true,
         true,
         0,
         true,
         ERR_OUT_OF_MEMORY,
         {"acquire_suite", "blur", "release_suite"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BlurFixture f;
        if (c.acquire_code) f.host.Fail("acquire_suite", c.acquire_code);
        if (c.blur_code) f.host.Fail("blur", c.blur_code);
        f.host.acquire_leaves_table = c.leaves_table;
        f.host.blur_throws_bad_alloc = c.bad_alloc;
        if (!c.broker) f.host.in.basic = nullptr;
        EXPECT_EQ(f.Blur(&f.host.out), c.result);
        std::vector<std::string> names = f.host.Names();
        // Refused rows also log the formatting of the message. It is removed so that the lists
        // hold suite traffic only.
        std::erase(names, "sprintf");
        EXPECT_EQ(names, c.calls);
        // The message belongs to refusals alone. A blur that fails or runs out of memory leaves
        // flag and text empty and speaks through the return code.
        const bool refused = c.result == ERR_MISSING_SUITE;
        EXPECT_EQ(f.host.out.out_flags, refused ? kMessageFlag : 0u);
        EXPECT_STREQ(f.host.out.return_msg, refused ? "Not able to acquire LMFX Suite." : "");
    }
}

TEST(BlurWorld, RefusedWithoutOutputRecordWritesNothing) {
    BlurFixture f;
    f.host.Fail("acquire_suite", 5);
    EXPECT_EQ(f.Blur(nullptr), ERR_MISSING_SUITE);
    // With no record to write into, the message is not even formatted.
    EXPECT_EQ(f.host.Count("sprintf"), 0);
    EXPECT_EQ(f.host.Count("release_suite"), 0);
}

// Nothing is cached between calls: two blurs give two acquisitions and two releases, so no table
// is held after a call returns.
TEST(BlurWorld, EachCallAcquiresAndReleasesOnce) {
    BlurFixture f;
    f.Blur(&f.host.out);
    f.Blur(&f.host.out);
    EXPECT_EQ(f.host.Count("acquire_suite"), 2);
    EXPECT_EQ(f.host.Count("release_suite"), 2);
}

// A row callback that touches no pixel and reports success. These tests look at the host call, not
// at the image.
int32_t NoRow(void*, int32_t, int32_t, PixelFloat*, PixelFloat*) { return ERR_NONE; }

TEST(IterateFloat, PassesTheInDataPointer) {
    RecordingHost host;
    auto world = MakeWorld<PixelFloat>(3, 2);
    host.Name(&world->world, "world");
    // One column narrower than needed to cover even two of the world's three, so a call that
    // passed the full bounds instead of this area would be caught.
    const IntRect area{0, 0, 1, 2};
    EXPECT_EQ(IterateFloat(&host.in, 0, 12, &world->world, &area, nullptr, NoRow, &world->world),
              ERR_NONE);
    EXPECT_THAT(host.Names(), ElementsAre("acquire_suite", "iterate_float", "release_suite"));
    EXPECT_THAT(host.calls[0].args, ElementsAre(kIterateFloatSuiteName, "1"));
    EXPECT_THAT(host.calls[1].args,
                ElementsAre("in_data", "0", "12", "world", "(0,0,1,2)", "world"));
}

TEST(IterateFloat, FailuresWriteNoRecord) {
    // IterateFloat is given no output record, so both failures show in the return code alone. A
    // refusal becomes ERR_MISSING_SUITE with nothing to release; an error from the iteration
    // passes through as 9 after one release.
    const struct {
        const char* what;
        const char* fail;
        int32_t code;
        int32_t result;
        int releases;
    } cases[] = {
        {"refused", "acquire_suite", 5, ERR_MISSING_SUITE, 0},
        {"iterate fails", "iterate_float", 9, 9, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        auto world = MakeWorld<PixelFloat>(1, 1);
        host.Fail(c.fail, c.code);
        const HostOutData before = host.out;
        const IntRect area{0, 0, 1, 1};
        EXPECT_EQ(IterateFloat(&host.in, 0, 4, &world->world, &area, nullptr, NoRow, &world->world),
                  c.result);
        EXPECT_TRUE(SameBytes(host.out, before));
        EXPECT_EQ(host.Count("sprintf"), 0);
        EXPECT_EQ(host.Count("release_suite"), c.releases);
    }
}

// --- LMFX_GetEffectWorldRGBDepth

TEST(WorldDepth, KnownTags) {
    // The depth is bits per channel, looked up from the tag the host reports.
    const struct {
        uint32_t tag;
        int32_t depth;
    } cases[] = {{PIXEL_FORMAT_8, 8}, {PIXEL_FORMAT_16, 16}, {PIXEL_FORMAT_FLOAT, 32}};
    for (const auto& c : cases) {
        RecordingHost host;
        // An empty world with just a tag will do, because the query reads no pixels.
        EffectWorld world{};
        world.pixel_format = c.tag;
        host.Name(&world, "world");
        const HostOutData before = host.out;
        int32_t depth = 0;
        EXPECT_EQ(LMFX_GetEffectWorldRGBDepth(&host.in, &host.out, &world, &depth), ERR_NONE);
        EXPECT_EQ(depth, c.depth);
        // A successful query must not disturb a message or flag that is already in the record.
        EXPECT_TRUE(SameBytes(host.out, before));
        EXPECT_THAT(host.Names(),
                    ElementsAre("acquire_suite", "get_pixel_format", "release_suite"));
        EXPECT_THAT(host.calls[0].args, ElementsAre(kWorldSuiteName, "2"));
        EXPECT_THAT(host.calls[1].args, ElementsAre("world"));
    }
}

TEST(WorldDepth, FailureTable) {
    // An unknown tag is the wrapper's own finding, so it sets a text, and the log shows the suite
    // released before that text is formatted. A failing query returns the host's 5 with no text. A
    // refused suite turns the host's 5 into ERR_HOST_CALLBACK, as LMFX_AcquireSuite does.
    const struct {
        const char* what;
        uint32_t tag;
        const char* fail;
        int32_t code;
        int32_t result;
        std::vector<std::string> calls;
        const char* message;
    } cases[] = {
        {"unknown tag",
         0,
         nullptr,
         0,
         ERR_HOST_CALLBACK,
         {"acquire_suite", "get_pixel_format", "release_suite", "sprintf"},
         "Unexpected pixel format in LMFX_GetEffectWorldRGBDepth()"},
        {"query fails",
         PIXEL_FORMAT_8,
         "get_pixel_format",
         5,
         5,
         {"acquire_suite", "get_pixel_format", "release_suite"},
         ""},
        {"suite refused",
         PIXEL_FORMAT_8,
         "acquire_suite",
         5,
         ERR_HOST_CALLBACK,
         {"acquire_suite", "sprintf"},
         "Not able to acquire LMFX Suite."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        if (c.fail) host.Fail(c.fail, c.code);
        // The code alone would not make this row fail: LMFX_AcquireSuite accepts a nonzero code if
        // a table comes with it, so the table has to be withheld too.
        if (c.fail && std::string(c.fail) == "acquire_suite") host.acquire_leaves_table = false;
        EffectWorld world{};
        world.pixel_format = c.tag;
        // No depth has this value, so finding it afterwards proves that the output stays unwritten
        // on each failure.
        int32_t depth = -7;
        EXPECT_EQ(LMFX_GetEffectWorldRGBDepth(&host.in, &host.out, &world, &depth), c.result);
        EXPECT_EQ(depth, -7);
        EXPECT_EQ(host.Names(), c.calls);
        EXPECT_STREQ(host.out.return_msg, c.message);
        // An empty expected message doubles as the mark of a row that must not raise the flag.
        EXPECT_EQ(host.out.out_flags, *c.message ? kMessageFlag : 0u);
    }
}

// --- ReadParamValue

TEST(ReadParamValue, CopiesTheValueWordUnchanged) {
    RecordingHost host;
    host.SetView(VIEW_MATTE);
    // Minus 5 as a Fixed, -5 x 65536. It comes back as that same integer, so scaling is left to
    // the caller.
    host.SetChoke(-327680);
    int32_t view = 0, choke = 0;
    EXPECT_EQ(ReadParamValue(&host.in, PARAM_VIEW, &view), ERR_NONE);
    EXPECT_EQ(ReadParamValue(&host.in, PARAM_CHOKE, &choke), ERR_NONE);
    EXPECT_EQ(view, 2);
    EXPECT_EQ(choke, -327680);
    // at the host's time, exactly as handed in
    EXPECT_THAT(host.calls[0].args, ElementsAre("ref", "1", "240", "10", "240"));
    // The record handed back is the one that was checked out, and each read completes this pair
    // before the next begins.
    EXPECT_THAT(host.calls[1].args, ElementsAre("ref", "the checked-out record"));
    EXPECT_THAT(host.Names(),
                ElementsAre("checkout_param", "checkin_param", "checkout_param", "checkin_param"));
}

// A failed checkout leaves the caller's 99 in place and has nothing to check in. A failed checkin
// comes after the copy, so the value is already 655360 although the call returns 9: callers have
// to go by the code, not by whether the value changed.
TEST(ReadParamValue, FailureTable) {
    const struct {
        const char* fail;
        int32_t code;
        int32_t value;
        std::vector<std::string> calls;
    } cases[] = {
        {"checkout_param", 3, 99, {"checkout_param"}},
        {"checkin_param", 9, 655360, {"checkout_param", "checkin_param"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        RecordingHost host;
        host.SetChoke(655360);
        host.Fail(c.fail, c.code);
        int32_t value = 99;
        EXPECT_EQ(ReadParamValue(&host.in, PARAM_CHOKE, &value), c.code);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(host.Names(), c.calls);
    }
}

}  // namespace
