// Dispatch, global setup, about, setdown and parameter setup through EffectMainExtra.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>

#include "effect/identity.h"
#include "tests/effect/recording_host.h"

namespace {

using test_host::RecordingHost;
using testing::ElementsAre;

// Sends commands to the effect through a recording host, then checks the returned code, the host's
// records and the order of the callbacks made. Each case builds a fresh host, so nothing carries
// over between cases. About, setdown and parameter setup start from SetUpHost, because they rely
// on the global data a successful setup leaves behind. Failures are injected with Fail before the
// command under test is sent.
constexpr const char* kAboutStart = "Mattrim, v2.0#{cr}#{cr}";
constexpr const char* kAboutEnd = "#{cr}#{cr}Choke and spread alpha channels.";

// Compares whole records byte for byte, so a write to a field the test doesn't name still shows. T
// must be trivially copyable.
template <typename T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A host after a successful setup; the calls of the setup itself are forgotten.
struct SetUpHost : RecordingHost {
    // Forgetting the setup's calls makes calls[0] the first call of the command under test. The
    // check is an EXPECT because a fatal assertion can't be used in a constructor.
    SetUpHost() {
        EXPECT_EQ(Send(CMD_GLOBAL_SETUP), ERR_NONE);
        Forget();
    }
};

TEST(Dispatch, UnhandledSelectorsTouchNothing) {
    // The records passed are real ones, so a selector that was handled by mistake would have
    // something to change or a callback to make.
    for (int32_t cmd : {2, 5, 6, 7, 8, 9, 10, 12, 15, 20, 21, 22}) {
        SCOPED_TRACE(cmd);
        RecordingHost host;
        auto world = test_host::MakeWorld<Pixel8>(2, 2);
        ParamDef param{};
        ParamDef* params[] = {&param, &param, &param};
        PreRenderExtra extra{};
        const HostInData in_before = host.in;
        const HostOutData out_before = host.out;
        const EffectWorld world_before = world->world;
        EXPECT_EQ(host.Send(cmd, params, &world->world, &extra), ERR_NONE);
        EXPECT_TRUE(SameBytes(host.in, in_before));
        EXPECT_TRUE(SameBytes(host.out, out_before));
        EXPECT_TRUE(SameBytes(world->world, world_before));
        EXPECT_TRUE(host.calls.empty());
    }
}

// Null records: any read would crash.
TEST(Dispatch, SelectorsOutOfRangeReadNoRecord) {
    // Covers both ends of the signed range: a check against the upper bound alone would let the
    // negative values through.
    for (int32_t cmd :
         {25, 100, std::numeric_limits<int32_t>::max(), -1, std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(EffectMainExtra(cmd, nullptr, nullptr, nullptr, nullptr, nullptr), ERR_NONE)
            << cmd;
    }
}

TEST(GlobalSetup, ReportsCapabilitiesAndKeepsTheTable) {
    RecordingHost host;
    // Bits set beforehand show that setup adds its flags to those present: 0x1 survives in
    // 0x02000041 and 0x4 in 0x00001484. The version, in contrast, is overwritten.
    host.out.out_flags = 0x1;
    host.out.out_flags2 = 0x4;
    host.out.my_version = 0xDEAD;
    EXPECT_EQ(host.Send(CMD_GLOBAL_SETUP), ERR_NONE);
    EXPECT_EQ(host.out.out_flags, 0x02000041u);
    EXPECT_EQ(host.out.out_flags2, 0x00001484u);
    EXPECT_EQ(host.out.my_version, 0x00100600u);
    ASSERT_NE(host.out.global_data, nullptr);
    EXPECT_EQ(host.in.global_data, host.out.global_data);
    EXPECT_THAT(host.Names(), ElementsAre("load_string_table", "new_handle"));
    EXPECT_THAT(host.calls[0].args, ElementsAre("loaded table", "4058"));
    EXPECT_THAT(host.calls[1].args, ElementsAre("8"));
    // The handle is a pointer to a pointer to its block. The 8-byte block holds just the table's
    // address, so one dereference reaches the block and the next reads that address.
    EXPECT_EQ(*static_cast<StringTableDesc**>(*host.in.global_data), host.loaded_table);
}

// The table the effect hands over, as the host's string service reads it.
TEST(GlobalSetup, StringTableLayout) {
    RecordingHost host;
    host.Send(CMD_GLOBAL_SETUP);
    const StringTableDesc* t = host.loaded_table;
    EXPECT_STREQ(t->tag, "FX");
    EXPECT_EQ(t->count, 5);
    EXPECT_EQ(t->zero, 0);
    const char* texts[] = {nullptr, "$$$/LM/Mattrim/LStr/0001=View",
                           "$$$/LM/Mattrim/LStr/0002=Final Output|Matte",
                           "$$$/LM/Mattrim/LStr/0003=Choke Matte"};
    // Only the start of entry 0 is compared, so texts[0] stays null and the loop below begins at
    // 1.
    EXPECT_EQ(std::string(t->entries[0].text).rfind("$$$/LM/Mattrim/LStr/0000=Mattrim, v%d.%d", 0),
              0u);
    for (int i = 1; i < 4; ++i) EXPECT_STREQ(t->entries[i].text, texts[i]);
    for (int i = 0; i < 4; ++i) {
        // The OR is zero only if all three words are zero.
        EXPECT_EQ(t->entries[i].word1 | t->entries[i].word2 | t->entries[i].word3, 0u) << i;
    }
    // The count of 5 includes this last entry, which has no text and is marked by two words of all
    // ones.
    EXPECT_EQ(t->entries[4].text, nullptr);
    EXPECT_EQ(t->entries[4].word1, ~uint64_t{0});
    EXPECT_EQ(t->entries[4].word2, ~uint64_t{0});
    EXPECT_EQ(t->entries[4].word3, 0u);
}

TEST(GlobalSetup, FailureTable) {
    StringTableDesc other{};
    const struct {
        const char* what;
        const char* fail;
        int32_t code;
        // Tells three outcomes apart: no value, where the failed load still leaves the usual
        // table; null, where there is nothing to release; and a pointer to a different table,
        // which is then the one to release.
        std::optional<StringTableDesc*> load_leaves;
        int32_t result;
        std::vector<std::string> calls;
        std::string released;
    } cases[] = {
        {"load fails",
         "load_string_table",
         7,
         std::nullopt,
         7,
         {"load_string_table", "release_string_table", "strcpy"},
         "loaded table"},
        {"load fails and leaves another value",
         "load_string_table",
         7,
         &other,
         7,
         {"load_string_table", "release_string_table", "strcpy"},
         "other"},
        {"load fails and leaves null",
         "load_string_table",
         7,
         nullptr,
         7,
         {"load_string_table", "strcpy"},
         ""},
        {"no handle",
         "new_handle",
         1,
         std::nullopt,
         ERR_OUT_OF_MEMORY,
         {"load_string_table", "new_handle", "release_string_table", "strcpy"},
         "loaded table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        // Gives the second table a readable name in the recorded arguments.
        host.Name(&other, "other");
        host.Fail(c.fail, c.code);
        host.load_leaves = c.load_leaves;
        host.out.my_version = 0xDEAD;
        // A failed load hands back the host's own code, 7, while a failed allocation, injected
        // with code 1, comes out as ERR_OUT_OF_MEMORY.
        EXPECT_EQ(host.Send(CMD_GLOBAL_SETUP), c.result);
        EXPECT_EQ(host.Names(), c.calls);
        if (!c.released.empty()) {
            EXPECT_THAT(host.CallsTo("release_string_table")[0].args, ElementsAre(c.released));
            // The release takes the address of the variable holding the table, so the address
            // itself is compared, not just the table it points to.
            EXPECT_EQ(host.release_variable, host.load_variable)
                << "released through another variable than the one loaded";
        }
        // Compared for equality, not as a bit test: after a failure no capability flag may stand
        // beside the error flag.
        EXPECT_EQ(host.out.out_flags, OUT_FLAG_DISPLAY_ERROR_MESSAGE);
        EXPECT_EQ(host.out.out_flags2, 0u);
        EXPECT_STREQ(host.out.return_msg, "Mattrim could not be initialized.");
        // The version set before the call is still there, so a failed setup reports none.
        EXPECT_EQ(host.out.my_version, 0xDEADu);
        EXPECT_EQ(host.out.global_data, nullptr);
        EXPECT_EQ(host.in.global_data, nullptr);
        EXPECT_EQ(host.live_handles(), 0);
    }
}

TEST(About, FormatsEntryZeroWithTheVersion) {
    SetUpHost host;
    host.out.out_flags = 0x40;
    EXPECT_EQ(host.Send(CMD_ABOUT), ERR_NONE);
    const std::string about = host.out.return_msg;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(about.rfind(kAboutStart, 0), 0u) << about;
    EXPECT_TRUE(about.ends_with(kAboutEnd)) << about;
    EXPECT_GT(about.size(), std::strlen(kAboutStart) + std::strlen(kAboutEnd));  // a notice between
    EXPECT_EQ(host.out.out_flags, 0x40u);
    EXPECT_THAT(host.Names(), ElementsAre("get_string", "sprintf"));
    EXPECT_THAT(host.calls[0].args, ElementsAre("loaded table", "0", "0", "0"));
    // The table's text is itself the format, and its two %d become the 2.0 seen in the message.
    EXPECT_EQ(host.calls[1].args[1].rfind("Mattrim, v%d.%d", 0), 0u);
}

TEST(GlobalSetdown, ReleasesAndClearsEvenWhenTheHostComplains) {
    for (bool complain : {false, true}) {
        SCOPED_TRACE(complain);
        SetUpHost host;
        if (complain) {
            // Both calls fail here, yet the second must still follow the first and the command
            // must return ERR_NONE: neither code is passed on.
            host.Fail("release_string_table", 7);
            host.Fail("dispose_handle", 8);
        }
        EXPECT_EQ(host.Send(CMD_GLOBAL_SETDOWN), ERR_NONE);
        // The table goes first because its address is kept in the handle's block.
        EXPECT_THAT(host.Names(), ElementsAre("release_string_table", "dispose_handle"));
        EXPECT_THAT(host.calls[0].args, ElementsAre("loaded table"));
        EXPECT_THAT(host.calls[1].args, ElementsAre("global handle"));
        EXPECT_EQ(host.out.global_data, nullptr);
        EXPECT_EQ(host.in.global_data, nullptr);
        EXPECT_EQ(host.live_handles(), 0);
    }
}

TEST(ParamsSetup, DeclaresPopupThenSlider) {
    SetUpHost host;
    host.out.num_params = 17;
    EXPECT_EQ(host.Send(CMD_PARAMS_SETUP), ERR_NONE);
    // Two parameters are added but three are counted: the input layer takes the first place, as in
    // the list passed to a render.
    EXPECT_EQ(host.out.num_params, 3);
    const auto adds = host.CallsTo("add_param");
    ASSERT_EQ(adds.size(), 2u);
    // The last argument is the kind of parameter: 7 for the popup, 2 for the slider.
    EXPECT_THAT(adds[0].args, ElementsAre("ref", "-1", "7"));
    EXPECT_THAT(adds[1].args, ElementsAre("ref", "-1", "2"));

    const ParamDef& popup = host.added.at(0);
    EXPECT_STREQ(popup.name, "View");
    EXPECT_EQ(popup.u.popup.value, 1);
    EXPECT_EQ(popup.u.popup.default_value, 1);
    EXPECT_EQ(popup.u.popup.num_choices, 2);
    EXPECT_STREQ(popup.u.popup.choices, "Final Output|Matte");
    // Compares addresses, not text: the choices point into the loaded table just past the
    // 25-character key, so they are valid only while that table is.
    EXPECT_EQ(popup.u.popup.choices,
              host.loaded_table->entries[2].text + std::strlen("$$$/LM/Mattrim/LStr/0002="));
    EXPECT_EQ(popup.id | popup.ui_flags | popup.ui_width | popup.ui_height | popup.flags |
                  popup.reserved_34,
              0);

    const ParamDef& slider = host.added.at(1);
    EXPECT_STREQ(slider.name, "Choke Matte");
    EXPECT_EQ(slider.u.slider.value, 0);
    EXPECT_EQ(slider.u.slider.default_value, 0);
    // Limits are 16.16 fixed point: 0xFF9C in the upper half is -100 and 0x0064 is 100. The cast
    // is needed because the literal is unsigned and too large for a signed 32-bit value.
    EXPECT_EQ(slider.u.slider.valid_min, static_cast<Fixed>(0xFF9C0000));
    EXPECT_EQ(slider.u.slider.valid_max, 0x00640000);
    // The slider's travel is narrower than the valid range: -10 to 10 against -100 to 100.
    EXPECT_EQ(slider.u.slider.slider_min, static_cast<Fixed>(0xFFF60000));
    EXPECT_EQ(slider.u.slider.slider_max, 0x000A0000);
    EXPECT_EQ(slider.u.slider.precision, 2);
    EXPECT_EQ(slider.u.slider.display_flags, 0);
    EXPECT_STREQ(slider.u.slider.value_str, "");
    EXPECT_STREQ(slider.u.slider.value_desc, "");
    EXPECT_EQ(slider.id | slider.ui_flags | slider.ui_width | slider.ui_height | slider.flags |
                  slider.reserved_34,
              0);
}

TEST(ParamsSetup, FailureTable) {
    // Fails the first or the second add_param. The code 4 comes back unchanged and num_params
    // keeps its 17, so the count may be stored only after both adds succeed.
    const struct {
        int nth;
        int adds;
        bool slider_name_asked;
    } cases[] = {{1, 1, false}, {2, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nth);
        SetUpHost host;
        host.out.num_params = 17;
        const uint32_t flags = host.out.out_flags;
        host.Fail("add_param", 4, c.nth);
        EXPECT_EQ(host.Send(CMD_PARAMS_SETUP), 4);
        EXPECT_EQ(host.out.num_params, 17);
        EXPECT_EQ(host.Count("add_param"), c.adds);
        bool asked = false;
        // Argument 1 is the entry number, and entry 3 holds the slider's name. If the popup can't
        // be added, that name must not be fetched.
        for (const auto& call : host.CallsTo("get_string")) asked |= call.args[1] == "3";
        EXPECT_EQ(asked, c.slider_name_asked);
        // Unlike a failed global setup, this failure raises no error message flag.
        EXPECT_EQ(host.out.out_flags, flags);
    }
}

}  // namespace
