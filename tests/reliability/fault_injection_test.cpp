// Every host call the effect makes fails once in turn, through the stand-in host: a
// code the effect passes on comes back from the render unchanged, the calls whose
// codes it ignores leave the render whole, and in every case nothing stays acquired,
// checked out or allocated.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codes.h"
#include "lumetra/lumetra.h"
#include "lumetra/testing.h"

namespace {

using lumetra::Depth;
using lumetra::HostCall;

constexpr int kSide = 16;
constexpr double kChoke = 2.0;
// Distinct from every code the effect or the host makes up, so "unchanged" shows.
constexpr int32_t kInjected = 7001;

struct Path {
    const char* name;
    lumetra::RenderOptions options;
};

lumetra::RenderOptions TwoPhase() {
    lumetra::RenderOptions options;
    options.two_phase = true;
    return options;
}

const Path kPaths[] = {
    {"whole frame", {}},
    {"two-phase", TwoPhase()},
};

const Depth kDepths[] = {Depth::Eight, Depth::Sixteen, Depth::Float};

std::string Describe(const Path& path, Depth depth, const char* call, int skip) {
    return std::string(path.name) + ", depth " + std::to_string(int(depth)) + ", " + call + " #" +
           std::to_string(skip + 1);
}

lumetra::Image Disc(Depth depth) {
    lumetra::Image image(kSide, kSide, depth);
    for (int y = 4; y < 12; ++y) {
        for (int x = 4; x < 12; ++x) {
            lumetra::WithPixelType(depth, [&]<typename Pixel>() {
                image.pixels<Pixel>(y)[x].alpha = PixelTraits<Pixel>::kFull;
            });
        }
    }
    return image;
}

HostCall IterateOf(Depth depth) {
    switch (depth) {
        case Depth::Eight:
            return HostCall::Iterate8;
        case Depth::Sixteen:
            return HostCall::Iterate16;
        default:
            return HostCall::IterateFloat;
    }
}

struct PassedOn {
    HostCall call;
    const char* name;
    int whole_frame;  // calls in one render of each path
    int two_phase;
};

// Host calls whose failure code a render passes on unchanged. Pre-render reads Choke
// Matte, region render View and Choke Matte; the whole frame checks nothing out.
std::vector<PassedOn> PassedOnCalls(Depth depth) {
    return {
        {HostCall::CheckoutParam, "checkout_param", 0, 3},
        {HostCall::CheckinParam, "checkin_param", 0, 3},
        {HostCall::GetPixelFormat, "get_pixel_format", 1, 1},
        {HostCall::Blur, "blur", 2, 2},
        {IterateOf(depth), "iterate", 1, 1},
        {HostCall::CheckoutLayer, "checkout_layer", 0, 1},
        {HostCall::CheckoutLayerPixels, "checkout_layer_pixels", 0, 1},
        {HostCall::CheckoutOutput, "checkout_output", 0, 1},
    };
}

class FaultInjection : public testing::Test {
protected:
    static void SetUpTestSuite() {
        plugin_ = lumetra::Plugin::load(MATTRIM_LMX_PATH, [](const std::string& fault) {
            ADD_FAILURE() << "host found a fault of the plug-in: " << fault;
        });
    }
    static void TearDownTestSuite() { plugin_.reset(); }

    // A fresh instance per case: an armed fault that a render never reached would
    // otherwise fire in the next one.
    static std::unique_ptr<lumetra::Instance> NewInstance() {
        auto fx = std::make_unique<lumetra::Instance>(plugin_);
        fx->set_constant(PARAM_CHOKE, kChoke);
        fx->set_threads(2);
        return fx;
    }

    // Renders with one fault armed; the code the render failed with, or 0.
    static int32_t RenderWith(const Path& path, Depth depth, HostCall call, int32_t code, int skip,
                              lumetra::Counters* counters = nullptr) {
        auto fx = NewInstance();
        lumetra::Arm(*fx, {call, code, skip});
        int32_t result = 0;
        try {
            fx->render(Disc(depth), path.options);
        } catch (const lumetra::Error& e) {
            result = e.code() != 0 ? e.code() : -1;
        }
        ExpectNothingHeld(*fx);
        if (counters) *counters = lumetra::CountersOf(*fx);
        return result;
    }

    static void ExpectNothingHeld(const lumetra::Instance& fx) {
        const lumetra::Counters c = lumetra::CountersOf(fx);
        EXPECT_EQ(c.suites_acquired, c.suites_released) << "a suite was never released";
        EXPECT_EQ(c.params_checked_out, c.params_checked_in) << "a parameter stayed out";
    }

    static std::shared_ptr<lumetra::Plugin> plugin_;
};

std::shared_ptr<lumetra::Plugin> FaultInjection::plugin_;

// Each call instance in turn: the first, the second, ... until the render no longer
// reaches the armed call and succeeds.
TEST_F(FaultInjection, EveryPassedOnCodeComesBackUnchanged) {
    int faults = 0;
    for (const Path& path : kPaths) {
        const bool two_phase = path.options.two_phase;
        for (Depth depth : kDepths) {
            for (const PassedOn& c : PassedOnCalls(depth)) {
                int fired = 0;
                for (int skip = 0;; ++skip) {
                    const int32_t result = RenderWith(path, depth, c.call, kInjected, skip);
                    if (result == 0) break;
                    EXPECT_EQ(result, kInjected) << Describe(path, depth, c.name, skip);
                    ++fired;
                }
                EXPECT_EQ(fired, two_phase ? c.two_phase : c.whole_frame)
                    << Describe(path, depth, c.name, fired);
                faults += fired;
            }
        }
    }
    RecordProperty("faults_injected", faults);
}

// Suites come in render order: world (plain wrapper, 516), blur twice (scoped, 13),
// and for float the iterate suite (scoped, 13).
TEST_F(FaultInjection, RefusedSuitesGiveTheEffectsOwnCodes) {
    for (const Path& path : kPaths) {
        for (Depth depth : kDepths) {
            std::vector<int32_t> expected = {ERR_HOST_CALLBACK, ERR_MISSING_SUITE,
                                             ERR_MISSING_SUITE};
            if (depth == Depth::Float) expected.push_back(ERR_MISSING_SUITE);
            for (int skip = 0; skip < int(expected.size()) + 1; ++skip) {
                const int32_t want = skip < int(expected.size()) ? expected[skip] : 0;
                EXPECT_EQ(RenderWith(path, depth, HostCall::AcquireSuite, kInjected, skip), want)
                    << Describe(path, depth, "acquire_suite", skip);
            }
        }
    }
}

// Faults the host noted, collected rather than failed on, for the cases that make
// the host's own bookkeeping come out short by design.
struct NotedFaults {
    std::vector<std::string> faults;
    lumetra::FaultReporter reporter() {
        return [this](const std::string& fault) { faults.push_back(fault); };
    }
};

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A release that fails is the host's trouble: the effect goes on and the frame
// renders. The host, having refused, still counts that one suite as held, and says
// so when the plug-in unloads; every other suite was released.
TEST(FaultInjectionIgnored, FailedSuiteReleasesLeaveTheRenderWhole) {
    for (const Path& path : kPaths) {
        for (Depth depth : kDepths) {
            std::vector<const char*> order = {kWorldSuiteName, kBlurSuiteName, kBlurSuiteName};
            if (depth == Depth::Float) order.push_back(kIterateFloatSuiteName);
            for (int skip = 0; skip < int(order.size()); ++skip) {
                const std::string what = Describe(path, depth, "release_suite", skip);
                NotedFaults noted;
                {
                    auto plugin = lumetra::Plugin::load(MATTRIM_LMX_PATH, noted.reporter());
                    lumetra::Instance fx(plugin);
                    fx.set_constant(PARAM_CHOKE, kChoke);
                    lumetra::Arm(fx, {HostCall::ReleaseSuite, kInjected, skip});
                    EXPECT_NO_THROW(fx.render(Disc(depth), path.options)) << what;
                    const lumetra::Counters c = lumetra::CountersOf(fx);
                    EXPECT_EQ(c.suites_acquired, int64_t(order.size())) << what;
                    EXPECT_EQ(c.suites_released, c.suites_acquired - 1) << what;
                    EXPECT_EQ(c.params_checked_out, c.params_checked_in) << what;
                }
                ASSERT_EQ(noted.faults.size(), 1u) << what;
                EXPECT_NE(noted.faults[0].find(std::string("\"") + order[skip] + "\""),
                          std::string::npos)
                    << what << ": " << noted.faults[0];
            }
        }
    }
}

// Global setup passes on the string service's code and turns a refused handle into
// 4, with its message; setdown ignores what release and dispose say. `noted` is the
// one thing the host then finds amiss, if any.
struct LifecycleCase {
    HostCall call;
    const char* name;
    int32_t load_code;  // 0: it loads
    const char* noted;
};

TEST(FaultInjectionIgnored, SetupPassesOnItsCodesAndSetdownIgnoresItsOwn) {
    const LifecycleCase cases[] = {
        // The effect hands back what the failed load left in its table variable, as
        // it must: the host takes that release without a fault.
        {HostCall::LoadStringTable, "load_string_table", kInjected, nullptr},
        {HostCall::NewHandle, "new_handle", ERR_OUT_OF_MEMORY, nullptr},
        {HostCall::ReleaseStringTable, "release_string_table", 0, "string table never released"},
        {HostCall::DisposeHandle, "dispose_handle", 0, "handle of 8 bytes never disposed"},
    };
    for (const LifecycleCase& c : cases) {
        NotedFaults noted;
        lumetra::LoadOptions options;
        options.faults = noted.reporter();
        options.fail = {{c.call, kInjected, 0}};
        int32_t code = 0;
        std::string message;
        try {
            auto plugin = lumetra::LoadPlugin(MATTRIM_LMX_PATH, options);
            EXPECT_EQ(lumetra::CountersOf(*plugin).handles_alive, 1) << c.name;
            lumetra::Instance fx(plugin);  // and it goes on working
            fx.set_constant(PARAM_CHOKE, kChoke);
            EXPECT_NO_THROW(fx.render(Disc(Depth::Eight), {})) << c.name;
        } catch (const lumetra::Error& e) {
            code = e.code();
            message = e.what();
        }
        EXPECT_EQ(code, c.load_code) << c.name << ": " << message;
        if (c.load_code != 0) {
            EXPECT_NE(message.find("Mattrim could not be initialized."), std::string::npos)
                << c.name << ": " << message;
        }
        if (c.noted) {
            ASSERT_EQ(noted.faults.size(), 1u) << c.name;
            EXPECT_TRUE(EndsWith(noted.faults[0], c.noted)) << c.name << ": " << noted.faults[0];
        } else {
            EXPECT_TRUE(noted.faults.empty()) << c.name << ": " << noted.faults[0];
        }
    }
}

}  // namespace
