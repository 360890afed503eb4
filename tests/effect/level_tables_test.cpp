// Level tables and the float map, against the worked values.
#include "choke/level_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tests/effect/recording_host.h"

namespace {

using test_host::RecordingHost;

std::array<uint8_t, kLevelTable8Size> Table8(const HostInData* in, int32_t black, int32_t white,
                                             double gamma = 1.0, bool is_exponent = false) {
    std::array<uint8_t, kLevelTable8Size> t{};
    BuildLevelTable8(in, black, white, 0, 255, gamma, is_exponent, t.data());
    return t;
}

std::vector<uint16_t> Table16(const HostInData* in, int32_t black, int32_t white) {
    std::vector<uint16_t> t(kLevelTable16Size);
    BuildLevelTable16(in, black, white, 0, 255, 1.0, false, t.data());
    return t;
}

TEST(LevelTables, FullWindowIsTheIdentity) {
    RecordingHost host;
    const auto t8 = Table8(&host.in, 0, 255);
    for (int i = 0; i < kLevelTable8Size; ++i) ASSERT_EQ(t8[i], i);
    const auto t16 = Table16(&host.in, 0, 255);
    for (int i = 0; i < kLevelTable16Size; ++i) ASSERT_EQ(t16[i], 8 * i);
    for (int a = 0; a <= kFull16; ++a) ASSERT_EQ(LookupLevel16(t16.data(), a), a);
    const FloatLevelMap map = FloatLevelCoefficients(0, 255);
    EXPECT_EQ(map.offset, 0.0f);
    EXPECT_EQ(map.scale, 1.0f);
}

TEST(LevelTables, ChokeTenWindow8) {
    RecordingHost host;
    const auto t = Table8(&host.in, 213, 232);
    const int ramp[] = {13,  27,  40,  54,  67,  81,  94,  107, 121,
                        134, 148, 161, 174, 188, 201, 215, 228, 242};
    for (int i = 0; i <= 213; ++i) ASSERT_EQ(t[i], 0) << i;
    for (int i = 214; i <= 231; ++i) EXPECT_EQ(t[i], ramp[i - 214]) << i;
    for (int i = 232; i <= 255; ++i) ASSERT_EQ(t[i], 255) << i;
}

TEST(LevelTables, ChokeTenWindow16) {
    RecordingHost host;
    const auto t = Table16(&host.in, 213, 232);
    for (int i = 0; i <= 3421; ++i) ASSERT_EQ(t[i], 0) << i;
    EXPECT_THAT(std::vector<uint16_t>(t.begin() + 3422, t.begin() + 3427),
                testing::ElementsAre(68, 176, 283, 390, 498));
    EXPECT_LT(t[3726], kFull16);
    for (int i = 3727; i < kLevelTable16Size; ++i) ASSERT_EQ(t[i], kFull16) << i;
    // k = 3422, f = 3: 68 + ((176 - 68) x 3 + 4) / 8
    EXPECT_EQ(LookupLevel16(t.data(), 27379), 109);
}

// One step wide: a hard step at 8 bits, a ramp over 16 entries at 16 bits.
TEST(LevelTables, OneStepWindow) {
    RecordingHost host;
    const auto t8 = Table8(&host.in, 222, 223);
    for (int i = 0; i < kLevelTable8Size; ++i) ASSERT_EQ(t8[i], i <= 222 ? 0 : 255) << i;
    const auto t16 = Table16(&host.in, 222, 223);
    for (int i = 0; i <= 3565; ++i) ASSERT_EQ(t16[i], 0) << i;
    for (int i = 3566; i <= 3581; ++i) EXPECT_EQ(t16[i], 144 + 2040 * (i - 3566)) << i;
    for (int i = 3582; i < kLevelTable16Size; ++i) ASSERT_EQ(t16[i], kFull16) << i;
}

TEST(LevelTables, ReversedWindowBecomesAStepAtItsMiddle) {
    RecordingHost host;
    const auto t = Table8(&host.in, 200, 101);  // both ends 150.5
    for (int i = 0; i < kLevelTable8Size; ++i) ASSERT_EQ(t[i], i <= 150 ? 0 : 255) << i;
}

// The lookup interpolates between neighbours, so every choke window's table must
// start at 0, end at full and never fall.
TEST(LevelTables, ChokeWindowTablesRiseFromZeroToFull) {
    RecordingHost host;
    const std::pair<int32_t, int32_t> windows[] = {{0, 255},   {127, 255}, {0, 128},
                                                   {203, 242}, {12, 51},   {213, 232},
                                                   {22, 41},   {222, 223}, {31, 32}};
    for (const auto& [black, white] : windows) {
        SCOPED_TRACE(testing::Message() << black << ".." << white);
        const auto t8 = Table8(&host.in, black, white);
        const auto t16 = Table16(&host.in, black, white);
        EXPECT_EQ(t8.front(), 0);
        EXPECT_EQ(t8.back(), 255);
        EXPECT_EQ(t16.front(), 0);
        EXPECT_EQ(t16.back(), kFull16);
        EXPECT_TRUE(std::is_sorted(t8.begin(), t8.end()));
        EXPECT_TRUE(std::is_sorted(t16.begin(), t16.end()));
    }
}

// An alpha above full is not valid 16-bit data, but it must not read past the
// table: it maps like full.
TEST(LevelTables, LookupClampsAlphaAboveFull) {
    RecordingHost host;
    std::vector<uint16_t> t = Table16(&host.in, 213, 232);
    t.resize(kLevelTable16Size + 8, 1234);  // what lies beyond the last entry
    for (int a : {32769, 32775, 40000, 65535}) {
        EXPECT_EQ(LookupLevel16(t.data(), static_cast<uint16_t>(a)), kFull16) << a;
    }
}

// The row pass reads the expanded lookup: for every 16-bit value, the valid ones and
// those above full, it must give the table's interpolated level, over windows of
// every width and place (narrow ones step steeply between two entries).
TEST(LevelTables, ExpandedLookupGivesTheTableLevelOfEveryAlpha) {
    RecordingHost host;
    std::vector<uint16_t> lookup(kLevelLookup16Size);
    for (int32_t black = 0; black <= 255; black += 15) {
        for (int32_t white : {black, black + 1, black + 2, black + 19, black + 100, 255}) {
            const std::vector<uint16_t> t = Table16(&host.in, black, std::min(white, 255));
            ExpandLevelTable16(t.data(), lookup.data());
            for (int a = 0; a <= 65535; ++a) {
                const auto alpha = static_cast<uint16_t>(a);
                ASSERT_EQ(LookupExpanded16(lookup.data(), alpha), LookupLevel16(t.data(), alpha))
                    << "window " << black << ".." << white << ", alpha " << a;
            }
        }
    }
}

TEST(LevelTables, GammaOneNeverCallsTheHost) {
    RecordingHost host;
    Table8(&host.in, 213, 232);
    Table16(&host.in, 213, 232);
    EXPECT_EQ(host.Count("pow"), 0);
}

TEST(LevelTables, GammaShapesTheRampThroughTheHostsPow) {
    RecordingHost host;
    const auto root = Table8(&host.in, 0, 255, 2.0);  // exponent 1 / 2
    EXPECT_EQ(root[64], 128);
    EXPECT_EQ(root[128], 181);
    EXPECT_EQ(host.CallsTo("pow").at(0).args.at(1), "0.5");

    host.Forget();
    const auto zero = Table8(&host.in, 0, 255, 0.0);  // gamma 0 uses exponent 10
    EXPECT_EQ(zero[200], 22);
    EXPECT_EQ(zero[255], 255);
    EXPECT_EQ(host.CallsTo("pow").at(0).args.at(1), "10");

    host.Forget();
    const auto square = Table8(&host.in, 0, 255, 2.0, true);
    EXPECT_EQ(square[128], 64);
    EXPECT_EQ(host.CallsTo("pow").at(0).args.at(1), "2");
}

TEST(LevelTables, FloatMapOfChokeTenWindow) {
    const FloatLevelMap map = FloatLevelCoefficients(213, 232);
    struct {
        float in, out;
    } const cases[] = {{0.5f, 0.0f}, {0.95f, 1.0f}, {1.5f, 1.0f}, {-0.2f, 0.0f}};
    for (const auto& c : cases) EXPECT_EQ(MapLevelFloat(map.offset, map.scale, c.in), c.out);
    // the worked value is given to four places
    EXPECT_NEAR(MapLevelFloat(map.offset, map.scale, 0.85f), 0.1974f, 5e-5f);
    EXPECT_TRUE(std::isnan(MapLevelFloat(map.offset, map.scale, std::nanf(""))));
}

}  // namespace
