// The host's callbacks and suites, called directly inside a command context of
// a plug-in that has no file: text, handles, the broker, iteration, strings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

#include "host/codes.h"
#include "lumetra/frames/frame_call.h"
#include "lumetra/host_errors.h"
#include "lumetra/services/call_context.h"
#include "lumetra/services/commands.h"
#include "lumetra/services/handles.h"
#include "lumetra/services/iterate.h"
#include "lumetra/services/strings.h"
#include "lumetra/services/suites.h"
#include "lumetra/services/text.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

using namespace lumetra;

using Faults = std::shared_ptr<std::vector<std::string>>;

// A render command of an instance in progress on this thread.
struct FakeCommand {
    // Shared, because the reporter holds its own copy and a test can keep another to read the
    // faults reported while the command is being destroyed.
    Faults faults = std::make_shared<std::vector<std::string>>();
    Plugin::State plugin;
    Instance::State instance;
    CommandRecords records;
    FrameCall frame;
    CallContext ctx;
    std::optional<CallScope> scope;

    // The members' order matters: scope is declared last, so it is destroyed first, while the
    // context, frame, records, instance and plug-in it was entered with still exist. The address
    // of the instance state serves as the effect reference.
    FakeCommand() : records(reinterpret_cast<EffectRef>(&instance), nullptr) {
        plugin.path = "fake.lmx";
        plugin.reporter = [f = faults](const std::string& fault) { f->push_back(fault); };
        instance.plugin = &plugin;
        ctx = ContextFor(plugin, &instance, CMD_RENDER, records);
        ctx.frame = &frame;
        scope.emplace(ctx);
    }
};

// The field is on the stack and registered nowhere, so the host can't know its size and falls back
// on 32 bytes: 31 characters and the NUL.
TEST(TextServices, UnknownDestinationGetsThirtyTwoBytes) {
    FakeCommand cmd;
    const std::string long_text(40, 'n');
    char field[64];
    // The fill makes a stray write visible: byte 32 must still hold 0x7F after 40 characters are
    // offered.
    std::memset(field, 0x7F, sizeof field);
    EXPECT_EQ(HostStrcpy(field, long_text.c_str()), field);
    EXPECT_EQ(std::strlen(field), 31u);
    EXPECT_EQ(field[32], 0x7F);

    std::memset(field, 0x7F, sizeof field);
    // The return value counts what was stored, 31, and not the 41 characters that the full text
    // would have, as C's sprintf would report.
    EXPECT_EQ(HostSprintf(field, "%s!", long_text.c_str()), 31);
    EXPECT_EQ(std::strlen(field), 31u);
    EXPECT_EQ(field[32], 0x7F);
    EXPECT_THAT(*cmd.faults, Contains(HasSubstr("text cut to fit a field of 32 bytes")));

    HostStrcpy(field, "short");
    EXPECT_STREQ(field, "short");
    // A null source is taken as an empty text, so the field is cleared and not left with its
    // former content.
    HostStrcpy(field, nullptr);
    EXPECT_STREQ(field, "");
}

TEST(TextServices, ReturnMsgTakesItsWholeCapacityAndNoMore) {
    FakeCommand cmd;
    HostOutData& out = cmd.records.out;
    out.out_flags2 = 0xA5A5A5A5;  // right behind return_msg
    // The 400 characters exceed the field, so a copy that ran on would change the flags behind it.
    // Nothing is registered by hand here: the host finds this field from the command's records.
    HostStrcpy(out.return_msg, std::string(400, 'm').c_str());
    EXPECT_EQ(std::strlen(out.return_msg), size_t(kReturnMsgSize - 1));
    EXPECT_EQ(out.out_flags2, 0xA5A5A5A5);

    // Ten bytes are left from offset 290: nine digits and the NUL.
    HostSprintf(out.return_msg + 290, "%lld", 123456789012LL);
    // The capacity is counted from the address written to, not from the start of the field: twelve
    // digits are offered at offset 290 and the last three are dropped.
    EXPECT_STREQ(out.return_msg + 290, "123456789");
    EXPECT_EQ(out.out_flags2, 0xA5A5A5A5);
}

TEST(TextServices, HostParamFieldsEndWithTheirField) {
    FakeCommand cmd;
    ParamDef def{};
    def.param_type = PARAM_TYPE_FIXED_SLIDER;
    // Registers the text fields of this definition with the context. Without it the pointer below
    // would be an unknown destination and get 32 bytes, far past the end of value_str.
    AddParamTextFields(cmd.ctx, def);
    std::memset(def.u.slider.value_desc, 0x7F, sizeof def.u.slider.value_desc);
    HostStrcpy(def.u.slider.value_str + 20, "more than twelve bytes");
    // Twelve bytes are left from offset 20, so eleven characters and the NUL fit, and value_desc
    // keeps its fill.
    EXPECT_STREQ(def.u.slider.value_str + 20, "more than t");
    EXPECT_EQ(def.u.slider.value_desc[0], 0x7F);
}

TEST(TextServices, SplitKeepsEveryEmptyPiece) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> pieces;
    };
    // A text with n bars gives n + 1 pieces. So two bars give three, the outer ones empty in
    // "|a|", and an empty text gives one empty piece, not none.
    const Case cases[] = {
        {"Final Output|Matte", {"Final Output", "Matte"}},
        {"a||b", {"a", "", "b"}},
        {"|a|", {"", "a", ""}},
        {"a", {"a"}},
        {"", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text, '|'), c.pieces) << c.text;
}

TEST(Handles, BlocksAreZeroedCountedAndDisposedOnce) {
    FakeCommand cmd;
    Handle h = HostNewHandle(16);
    ASSERT_NE(h, nullptr);
    // A handle points to the pointer to its block, so one dereference gives the memory itself.
    const auto* block = static_cast<const uint8_t*>(*h);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0);
    EXPECT_EQ(cmd.plugin.handles_alive, 1);
    EXPECT_EQ(HostDisposeHandle(h), 0);
    EXPECT_EQ(cmd.plugin.handles_alive, 0);
    // The second disposal must be recognised from the host's own list of live handles: it returns
    // a code, reports a fault and must not touch the block again.
    EXPECT_EQ(HostDisposeHandle(h), kHostErrNotFound);
    EXPECT_THAT(*cmd.faults, Contains(HasSubstr("not a live handle")));
    // The limit itself is the largest size allowed; one byte more gives null.
    EXPECT_EQ(HostNewHandle(kMaxHandleSize + 1), nullptr);
}

TEST(Handles, HandlesLeftAtUnloadAreReported) {
    Faults faults;
    {
        // The inner block ends the command and the plug-in state before the check, because handles
        // still alive are reported only then. The outer pointer keeps the list of faults readable.
        FakeCommand cmd;
        faults = cmd.faults;
        ASSERT_NE(HostNewHandle(24), nullptr);
    }
    EXPECT_THAT(*faults, Contains(HasSubstr("handle of 24 bytes never disposed")));
}

// No FakeCommand is made here, so the thread has no context to charge a handle to. Disposing of
// null is a bad argument, which differs from the "not found" given for a handle that is no longer
// alive.
TEST(Handles, NoContextNoHandle) {
    EXPECT_EQ(HostNewHandle(8), nullptr);  // a thread outside any command
    EXPECT_EQ(HostDisposeHandle(nullptr), kHostErrBadArgument);
}

TEST(SuiteBroker, ServesItsSuitesByExactNameAndVersion) {
    FakeCommand cmd;
    struct Case {
        const char* name;
        int32_t version;
        int32_t code;
    };
    // Names must match to the last character: one trailing space or a mere prefix is refused, and
    // so is a known name with another version.
    const Case cases[] = {
        {kWorldSuiteName, 2, 0},
        {kBlurSuiteName, 1, 0},
        {kIterateFloatSuiteName, 1, 0},
        {kWorldSuiteName, 1, kHostErrUnknownSuite},
        {kBlurSuiteName, 2, kHostErrUnknownSuite},
        {"HS World Suite ", 2, kHostErrUnknownSuite},
        {"HS World", 2, kHostErrUnknownSuite},
        {nullptr, 1, kHostErrUnknownSuite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        // Starts as a non-null address, so the check below proves that a refused request clears
        // the caller's pointer and doesn't just leave it alone.
        const void* table = &c;
        EXPECT_EQ(HostAcquireSuite(c.name, c.version, &table), c.code);
        EXPECT_EQ(table == nullptr, c.code != 0);
        if (c.code == 0) {
            EXPECT_EQ(HostReleaseSuite(c.name, c.version), 0);
        }
    }
    EXPECT_EQ(HostAcquireSuite(kBlurSuiteName, 1, nullptr), kHostErrBadArgument);
    // Only the three successful requests count; the five refused cases and the call without a
    // place for the table add nothing.
    EXPECT_EQ(cmd.instance.counters.suites_acquired, 3);
    EXPECT_EQ(cmd.instance.counters.suites_released, 3);
}

TEST(SuiteBroker, ReleasesMustMatchAcquisitions) {
    Faults faults;
    {
        FakeCommand cmd;
        faults = cmd.faults;
        const void* table = nullptr;
        // Nothing was acquired yet, so this release is refused and reported at once. The two
        // acquisitions and one release after it leave one hold open, which is reported when the
        // command goes away, as "1 time".
        EXPECT_EQ(HostReleaseSuite(kBlurSuiteName, 1), kHostErrNotFound);
        EXPECT_EQ(HostAcquireSuite(kWorldSuiteName, 2, &table), 0);
        EXPECT_EQ(HostAcquireSuite(kWorldSuiteName, 2, &table), 0);
        EXPECT_EQ(HostReleaseSuite(kWorldSuiteName, 2), 0);
    }
    EXPECT_THAT(*faults, Contains(HasSubstr("\"NVB Blur Suite\" version 1 is not held")));
    EXPECT_THAT(*faults,
                Contains(HasSubstr(
                    "suite \"HS World Suite\" version 2 acquired and never released (1 time)")));
}

TEST(SuiteBroker, InjectedFailureLeavesNoTable) {
    FakeCommand cmd;
    // The plan reads: for AcquireSuite, fail with code 31 after letting one call pass. So the
    // first call works, the second fails, and the third works again.
    Arm(cmd.instance.fail_plan, {HostCall::AcquireSuite, 31, 1});
    const void* table = nullptr;
    EXPECT_EQ(HostAcquireSuite(kBlurSuiteName, 1, &table), 0);  // skipped once
    EXPECT_EQ(HostAcquireSuite(kBlurSuiteName, 1, &table), 31);
    // The first call had filled this pointer, so null here shows that the injected failure cleared
    // it, as a real refusal does.
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(HostAcquireSuite(kBlurSuiteName, 1, &table), 0);  // only once
    // Two of the three calls succeeded, so two releases balance them.
    HostReleaseSuite(kBlurSuiteName, 1);
    HostReleaseSuite(kBlurSuiteName, 1);
}

// Iteration over an 8-bit world of 13 x 7 placed at (100, 50) in the layer.
struct IterateFixture : ::testing::Test {
    FakeCommand cmd;
    Image image{13, 7, Depth::Eight};
    EffectWorld world{};
    // Indexed by row, then column. Atomic because the host may call Visit from several threads at
    // once; static, so SetUp has to clear the counts left by the test before.
    static inline std::atomic<int> visits[7][13];

    void SetUp() override {
        image.x = 100;
        image.y = 50;
        world = image.world();
        // The last argument marks the world as writable; the host accepts only worlds listed in
        // the frame, and writes only to those listed with true.
        AddWorld(cmd.frame.worlds, world, true);
        for (auto& row : visits)
            for (auto& v : row) v = 0;
    }

    // Source and destination are the same world in these tests, so both pointers must be equal.
    // Coordinates count from the world's own corner, not from the layer's: x = 0, y = 0 is the
    // first pixel of the image although it is placed at (100, 50). A mismatch returns 99, which
    // ends the iteration and reaches the caller as its result.
    static int32_t Visit(void* refcon, int32_t x, int32_t y, Pixel8* in, Pixel8* out) {
        auto* self = static_cast<IterateFixture*>(refcon);
        if (in != out || in != self->image.pixels<Pixel8>(y) + x) return 99;
        ++visits[y][x];
        return 0;
    }
};

TEST_F(IterateFixture, EveryPixelOfTheClippedAreaOnceOnAnyThreadCount) {
    for (int threads : {1, 0}) {
        // GoogleTest has run SetUp once already; running it again zeroes the counts, or the second
        // pass would find 2 where it expects 1.
        SetUp();
        cmd.ctx.threads = threads;
        // Right and bottom are exclusive, so the clipped area is 10 columns by 6 rows and 60 of
        // the 91 pixels are visited.
        IntRect area{-2, 1, 10, 20};  // clipped to columns 0..9, rows 1..6
        ASSERT_EQ(HostIterate8(cmd.ctx.in_data, 0, 1, &world, &area, this, Visit, &world), 0);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                EXPECT_EQ(visits[y][x], (x < 10 && y >= 1) ? 1 : 0) << x << ", " << y;
    }
}

TEST_F(IterateFixture, NullAreaMeansTheWholeWorld) {
    ASSERT_EQ(HostIterate8(cmd.ctx.in_data, 0, 1, &world, nullptr, this, Visit, &world), 0);
    for (auto& row : visits)
        for (auto& v : row) EXPECT_EQ(v, 1);
}

TEST_F(IterateFixture, FirstNonzeroCodeEndsTheIteration) {
    // The whole of row 3 fails with the same code, so the result is 41 whichever thread gets there
    // first. It ignores its refcon, which is why null can be passed for it.
    auto fail_at_row_3 = [](void*, int32_t, int32_t y, Pixel8*, Pixel8*) -> int32_t {
        return y == 3 ? 41 : 0;
    };
    for (int threads : {1, 0}) {
        cmd.ctx.threads = threads;
        EXPECT_EQ(
            HostIterate8(cmd.ctx.in_data, 0, 1, &world, nullptr, nullptr, fail_at_row_3, &world),
            41);
    }
}

TEST_F(IterateFixture, WorldsItDidNotHandOutAreRefused) {
    Image layer(13, 7, Depth::Eight);
    EffectWorld read_only = layer.world();
    AddWorld(cmd.frame.worlds, read_only, false);
    EffectWorld moved = world;
    // Differs from the registered world only in its data pointer, one row further on; the host
    // must compare the record's content and not just its size or depth.
    moved.data = image.row(1);
    struct Case {
        const char* what;
        EffectWorld* src;
        EffectWorld* dst;
        HostInData* in_data;
    };
    HostInData other{};
    const Case cases[] = {
        {"read-only destination", &world, &read_only, cmd.ctx.in_data},
        {"altered world", &moved, &world, cmd.ctx.in_data},
        {"another command's in_data", &world, &world, &other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostIterate8(c.in_data, 0, 1, c.src, nullptr, this, Visit, c.dst),
                  kHostErrBadArgument)
            << c.what;
    }
    // The world is registered and writable, but its depth is 8 bits, so the 16-bit iterator must
    // refuse it.
    auto row16 = [](void*, int32_t, int32_t, Pixel16*, Pixel16*) -> int32_t { return 0; };
    EXPECT_EQ(HostIterate16(cmd.ctx.in_data, 0, 1, &world, nullptr, nullptr, row16, &world),
              kHostErrBadArgument);
    // Refusal comes before the first callback, so not one pixel was visited in any of the cases.
    for (auto& row : visits)
        for (auto& v : row) EXPECT_EQ(v, 0);
}

// The string service against a table in this test's own memory.
const StringTableEntry kEntries[] = {
    {"$$$/T/0000=About %d", 0, 0, 0},
    {"$$$/T/0001=View", 0, 0, 0},
    {"no key at all", 0, 0, 0},
    {nullptr, ~uint64_t{0}, ~uint64_t{0}, 0},
};
// The count of 4 includes the closing entry, so the table has 3 texts, with indices 0 to 2.
const StringTableDesc kTable = {"FX", 4, 0, kEntries};

// Stands in for the readable memory of a plug-in file: the record, its entries, the tag and each
// text, as half-open address ranges. The string service reads a table only where these ranges
// cover it.
ReadableRanges TableRanges() {
    std::vector<ByteRange> r;
    auto add = [&r](const void* p, size_t n) {
        r.push_back({reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p) + n});
    };
    add(&kTable, sizeof kTable);
    add(kEntries, sizeof kEntries);
    add(kTable.tag, 3);
    // Stops before the closing entry, whose text is null and can't be measured. The extra byte is
    // the NUL, which must be readable too; the tag above is 3 bytes for the same reason.
    for (int i = 0; i < 3; ++i) add(kEntries[i].text, std::strlen(kEntries[i].text) + 1);
    return MergeRanges(r);
}

TEST(StringService, ServesDisplayTextsUntilReleased) {
    Faults faults;
    {
        FakeCommand cmd;
        faults = cmd.faults;
        cmd.plugin.readable = TableRanges();
        auto* table = const_cast<StringTableDesc*>(&kTable);
        // The table is good and readable here; only the key is wrong, and that alone is enough for
        // a refusal.
        EXPECT_EQ(HostLoadStringTable(&table, 1234), kHostErrBadArgument);
        ASSERT_EQ(HostLoadStringTable(&table, kStringTableLoadKey), 0);
        // The part up to the equals sign is the text's key and isn't shown: "$$$/T/0000=About %d"
        // gives "About %d". A text without such a key, like index 2, is served whole.
        EXPECT_STREQ(HostGetString(table, 0, 0, 0), "About %d");
        EXPECT_STREQ(HostGetString(table, 1, 0, 0), "View");
        EXPECT_STREQ(HostGetString(table, 2, 0, 0), "no key at all");
        EXPECT_STREQ(HostGetString(table, 3, 0, 0), "");  // the closing entry has no text
        EXPECT_THAT(*faults, Contains(HasSubstr("index 3 outside a table of 3 texts")));
        // Taken before the release to show that the pointer stays valid after it, while a new
        // request on the released table gives an empty text.
        const char* view = HostGetString(table, 1, 0, 0);
        EXPECT_EQ(HostReleaseStringTable(&table), 0);
        EXPECT_STREQ(view, "View");  // kept alive after the release
        EXPECT_EQ(HostReleaseStringTable(&table), kHostErrNotFound);
        EXPECT_STREQ(HostGetString(table, 1, 0, 0), "");

        ASSERT_EQ(HostLoadStringTable(&table, kStringTableLoadKey), 0);  // never released
    }
    EXPECT_THAT(*faults, Contains(HasSubstr("string table never released")));
}

TEST(StringService, TableOutsideThePlugInIsRefused) {
    FakeCommand cmd;  // nothing readable
    auto* table = const_cast<StringTableDesc*>(&kTable);
    // The key is right, but with no readable ranges the record itself can't be read, so loading
    // stops before any entry is looked at.
    EXPECT_EQ(HostLoadStringTable(&table, kStringTableLoadKey), kHostErrBadArgument);
    EXPECT_THAT(*cmd.faults, Contains(HasSubstr("table record is not in the plug-in")));
}

}  // namespace
