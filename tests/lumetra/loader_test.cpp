// Loading and unloading fixture plug-ins that behave, and ones that do not:
// each refusal names the file and the fault, each leak is reported at unload.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host/codes.h"
#include "host/in_out_data.h"
#include "lumetra/host_errors.h"
#include "lumetra/lumetra.h"
#include "lumetra/testing.h"
#include "tests/lumetra/fixture_paths.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

using lumetra::Error;
using lumetra::Instance;
using lumetra::Plugin;

// Loads with a reporter that collects into `faults`.
std::shared_ptr<Plugin> Load(const std::string& fixture, std::vector<std::string>& faults) {
    // The reporter keeps a reference to the caller's vector and is called up to the unload, so the
    // vector must outlive the plug-in. The tests declare it first, which destroys it last.
    return Plugin::load(FixturePath(fixture),
                        [&faults](const std::string& fault) { faults.push_back(fault); });
}

lumetra::Image SmallLayer() {
    lumetra::Image layer(8, 6, lumetra::Depth::Eight);
    layer.pixels<Pixel8>(3)[4].alpha = 255;
    return layer;
}

// The inner block ends before the faults are checked, so the list covers the unload as well as the
// load and the render.
TEST(Loader, WellBehavedPlugInLoadsAndUnloadsClean) {
    std::vector<std::string> faults;
    {
        auto plugin = Load("none", faults);
        const auto& d = plugin->descriptor();
        EXPECT_EQ(d.kind, "eFKT");
        EXPECT_EQ(d.name, "Fixture");
        EXPECT_EQ(d.category, "Test");
        EXPECT_EQ(d.match_name, "TEST Fixture");
        EXPECT_EQ(d.entry_point, "EffectMainExtra");
        EXPECT_EQ(d.version, 0x00010000u);
        EXPECT_EQ(plugin->about(), "Fixture v1.2\nA test effect.");
        Instance fx(plugin);
        // ASSERT, because the lines below index the first two parameters. This list counts from 0,
        // while set_constant counts from 1.
        ASSERT_EQ(fx.params().size(), 2u);
        EXPECT_EQ(fx.params()[0].name, "Mode");
        EXPECT_EQ(fx.params()[0].choices, (std::vector<std::string>{"Copy", "Invert"}));
        EXPECT_EQ(fx.params()[1].name, "Radius");
        EXPECT_EQ(fx.params()[1].valid_max, 50);
        EXPECT_EQ(fx.params()[1].precision, 2);
        fx.render(SmallLayer(), {});
        EXPECT_EQ(lumetra::CountersOf(*plugin).handles_alive, 1);  // the global handle
    }
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST(Loader, BadPlugInsAreRefusedNamingFileAndFault) {
    std::string text_file = testing::TempDir() + "/not_a_plugin.lmx";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // loader opens it.
    std::ofstream(text_file) << "just text\n";
    struct Case {
        std::string path;
        std::string reason;
        int32_t code;
    };
    // The code is 0 where the loader itself finds the fault, even after setup has run as with the
    // flags. It is the effect's own 7 where setup fails, and the host's code where a host call was
    // refused.
    const Case cases[] = {
        {FixturePath("missing"), "cannot open: No such file", 0},
        {text_file, "not a shared object", 0},
        {FixturePath("no_descriptor"), "no descriptor (no .lmx_pipl section)", 0},
        {FixturePath("truncated_descriptor"),
         "descriptor does not parse: claims 13 properties in 100 bytes", 0},
        {FixturePath("wrong_kind"), "descriptor kind is \"eFKX\", not \"eFKT\"", 0},
        {FixturePath("wrong_entry"), "does not export the entry point \"EffectMainMissing\"", 0},
        {FixturePath("flags_disagree"),
         "global setup reports out_flags 0x00000040 but the descriptor says 0x02000040", 0},
        {FixturePath("setup_fails"), "global setup failed with code 7: Fixture\ncould not start",
         7},
        {FixturePath("bad_string_table"),
         "global setup failed with code 520 (host: load_string_table: entry 0 text is not in the "
         "plug-in)",
         lumetra::kHostErrBadArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> faults;
        try {
            // The result is not kept, so a plug-in that loads by mistake is released at once.
            Plugin::load(c.path, [&faults](const std::string& f) { faults.push_back(f); });
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            // rfind from position 0 tests for a prefix: the message must start with the path and
            // the reason but may go on, as the system's text for a missing file does.
            EXPECT_EQ(std::string(e.what()).rfind(c.path + ": " + c.reason, 0), 0u) << e.what();
            EXPECT_EQ(e.code(), c.code);
        }
        // A bad argument to a host call is reported twice: as a fault when the call is made and as
        // the error that ends the load.
        if (c.code == lumetra::kHostErrBadArgument) {
            EXPECT_THAT(
                faults,
                Contains(HasSubstr("load_string_table: entry 0 text is not in the plug-in")));
        } else {
            // A refused plug-in that was set up is set down again: nothing left behind.
            EXPECT_EQ(faults, std::vector<std::string>{});
        }
    }
}

// The failures go in with the load options, because global setup has already run by the time a
// loaded plug-in could be armed.
TEST(Loader, FailuresInjectedIntoGlobalSetupComeBackWithTheirCode) {
    struct Case {
        lumetra::HostCall call;
        int32_t code;
        int32_t expected;
    };
    const Case cases[] = {
        {lumetra::HostCall::LoadStringTable, 9, 9},
        {lumetra::HostCall::NewHandle, 0, ERR_OUT_OF_MEMORY},  // the effect's code for a null
    };
    for (const Case& c : cases) {
        std::vector<std::string> faults;
        lumetra::LoadOptions options;
        options.faults = [&faults](const std::string& f) { faults.push_back(f); };
        options.fail = {{c.call, c.code}};
        try {
            lumetra::LoadPlugin(FixturePath("none"), options);
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.expected);
        }
        // A load that fails halfway must give back what setup had taken, or a leak would be
        // reported here.
        EXPECT_EQ(faults, std::vector<std::string>{});
    }
}

// Each fixture leaks one thing during a render that otherwise succeeds. The checkout leak needs
// two phases, since the plain render command is handed its parameter values and checks none out.
TEST(Loader, LeaksAreReportedAtUnload) {
    struct Case {
        const char* fixture;
        bool two_phase;
        const char* fault;
    };
    const Case cases[] = {
        {"suite_leak", false,
         "suite \"HS World Suite\" version 2 acquired and never released (1 time)"},
        {"handle_leak", false, "handle of 64 bytes never disposed"},
        {"checkout_leak", true, "parameter 1 checked out and never checked in (command 24)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::vector<std::string> faults;
        {
            // Declared before the instance, so the instance goes first and the plug-in unloads at
            // the end of this block, which is when the leak is reported.
            auto plugin = Load(c.fixture, faults);
            Instance fx(plugin);
            lumetra::RenderOptions options;
            options.two_phase = c.two_phase;
            fx.render(SmallLayer(), options);
        }
        // Exactly one fault, so a leak is not reported twice; ASSERT also guards the index below.
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0], FixturePath(c.fixture) + ": " + c.fault);
    }
}

// A text that is too long is a fault but not a refusal: the plug-in loads and works with the part
// that fits. A field of 32 bytes keeps 31 characters and one of 300 keeps 299, each with its NUL.
TEST(Loader, LongTextsAreCutToTheirField) {
    std::vector<std::string> faults;
    auto plugin = Load("long_text", faults);
    Instance fx(plugin);
    EXPECT_EQ(fx.params()[1].name, "Radius of the blur, in pixels o");  // 31 and the NUL
    EXPECT_EQ(plugin->about(), std::string(kReturnMsgSize - 1, 'a'));
    EXPECT_THAT(faults, Contains(HasSubstr("strcpy: text cut to fit a field of 32 bytes")));
    EXPECT_THAT(faults, Contains(HasSubstr("strcpy: text cut to fit a field of 300 bytes")));
}

// Parameters are declared when an instance is made, so the plug-in loads and the constructor is
// what throws. Here no NUL lies within the field at all, which is refused, unlike the long text
// that the host's strcpy cuts and terminates.
TEST(Loader, UnterminatedNameIsRefused) {
    std::vector<std::string> faults;
    auto plugin = Load("unterminated_name", faults);
    try {
        Instance fx(plugin);
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), lumetra::kHostErrBadArgument);
        EXPECT_NE(std::string(e.what()).find("parameter setup failed with code 520 (host: "
                                             "add_param: name is not terminated within its 32 "
                                             "bytes)"),
                  std::string::npos)
            << e.what();
    }
}

// The host catches what the effect throws, returns it as an Error with its own code, and reports a
// fault with the number of the command that was running, here the plain render.
TEST(Loader, ExceptionOutOfThePlugInBecomesAnError) {
    std::vector<std::string> faults;
    auto plugin = Load("throws", faults);
    Instance fx(plugin);
    try {
        fx.render(SmallLayer(), {});
        ADD_FAILURE() << "rendered";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), lumetra::kHostErrPluginThrew);
    }
    EXPECT_THAT(faults, Contains(HasSubstr("exception thrown out of command 11")));
}

}  // namespace
