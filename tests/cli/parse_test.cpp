// The argument parsers on their own: what each accepts, what it refuses.
#include <gtest/gtest.h>

#include "common/errors.h"
#include "frame/choke_option.h"
#include "frame/settings_text.h"
#include "sequence/frame_patterns.h"

namespace {

// The values include both ends of -100 to 100, a leading plus and a fraction. A plain number
// leaves keys empty, and that is what sets a constant apart from a keyed setting.
TEST(ParseChoke, ValuesAndKeyframes) {
    EXPECT_EQ(ParseChoke("10").constant, 10);
    EXPECT_EQ(ParseChoke("+2.5").constant, 2.5);
    EXPECT_EQ(ParseChoke("-100").constant, -100);
    EXPECT_EQ(ParseChoke("100").constant, 100);
    EXPECT_TRUE(ParseChoke("3").keys.empty());

    // Given in any order, held sorted by frame.
    const ChokeSetting keyed = ParseChoke("-4@48,10@1,0.5@24.5");
    // Stops the test here if the count is wrong, as the lines below index the keys without a
    // check.
    ASSERT_EQ(keyed.keys.size(), 3u);
    EXPECT_EQ(keyed.keys[0].frame, 1);
    EXPECT_EQ(keyed.keys[0].value, 10);
    // Key frames need not be whole: 24.5 is held as given and sorts between 1 and 48.
    EXPECT_EQ(keyed.keys[1].frame, 24.5);
    EXPECT_EQ(keyed.keys[2].value, -4);
}

// A value must be a finite decimal number with nothing after it, so 1e999, which overflows a
// double, and "5 " both fail. A key needs both its value and its frame, and no frame may be given
// twice, as in 5@1,6@1.
TEST(ParseChoke, Refuses) {
    for (const char* text : {"", "ten", "nan", "NaN", "inf", "-inf", "1e999", "5 ", "0x10", "5@",
                             "@3", "5@x", "5@1,", "5@1,6@1", "1@nan", "1@inf"}) {
        EXPECT_THROW(ParseChoke(text), UsageError) << "'" << text << "'";
    }
}

// The range is the loaded plug-in's: Mattrim declares -100 to 100, the fixture's
// second slider 0 to 50.
TEST(ApplyChoke, RefusesWhatTheLoadedEffectsRangeLeavesOut) {
    struct Case {
        const char* plugin;
        const char* text;
        const char* refusal;  // empty: accepted
    };
    const Case cases[] = {
        {MATTRIM_LMX, "100", ""},
        {MATTRIM_LMX, "-100", ""},
        {MATTRIM_LMX, "-4@48,10@1", ""},
        {MATTRIM_LMX, "100.001", "--choke '100.001': 100.001 lies outside -100 to 100"},
        {MATTRIM_LMX, "-101", "--choke '-101': -101 lies outside -100 to 100"},
        {MATTRIM_LMX, "5@1,200@2", "--choke '5@1,200@2': 200 lies outside -100 to 100"},
        {FIXTURE_LMX, "50", ""},
        {FIXTURE_LMX, "0@1,50@9", ""},
        {FIXTURE_LMX, "-5", "--choke '-5': -5 lies outside 0 to 50"},
        {FIXTURE_LMX, "51", "--choke '51': 51 lies outside 0 to 50"},
        {FIXTURE_LMX, "5@1,-1@2", "--choke '5@1,-1@2': -1 lies outside 0 to 50"},
    };
    for (const Case& c : cases) {
        // Each case gets an instance of its own, so no choke applied by an earlier case is still
        // there.
        lumetra::Instance instance(lumetra::Plugin::load(c.plugin));
        // Stays empty when nothing is thrown, so the one comparison below covers accepted and
        // refused texts alike.
        std::string refusal;
        try {
            ApplyChoke(instance, ParseChoke(c.text));
        } catch (const UsageError& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, c.refusal) << c.plugin << " " << c.text;
    }
}

// A minus may be a sign or the separator: -10--2x4 runs from -10 to -2 by 4, giving -10, -6 and
// -2. The count is (last - first) / step + 1, rounded down before the 1 is added: 1-48x2 gives 23
// + 1 = 24.
TEST(ParseFrames, Ranges) {
    const struct {
        const char* text;
        int32_t first, last, step;
        size_t count;
    } cases[] = {{"7", 7, 7, 1, 1},
                 {"1-48", 1, 48, 1, 48},
                 {"1-48x2", 1, 48, 2, 24},
                 {"0-10x5", 0, 10, 5, 3},
                 {"999999", 999999, 999999, 1, 1},
                 {"-3", -3, -3, 1, 1},
                 {"-5-5", -5, 5, 1, 11},
                 {"-10--2x4", -10, -2, 4, 3},
                 {"-999999-0", -999999, 0, 1, 1000000}};
    for (const auto& c : cases) {
        const FrameRange r = ParseFrames(c.text);
        EXPECT_EQ(r.first, c.first) << c.text;
        // The last frame is kept as written even where the step misses it: 1-48x2 holds 48, though
        // the last frame it reaches is 47.
        EXPECT_EQ(r.last, c.last) << c.text;
        EXPECT_EQ(r.step, c.step) << c.text;
        EXPECT_EQ(FramesOf(r).size(), c.count) << c.text;
    }
    EXPECT_EQ(FramesOf(ParseFrames("0-10x5")), (std::vector<int32_t>{0, 5, 10}));
}

// Each refusal says what is wrong with the range.
TEST(ParseFrames, Refuses) {
    // The rows also pin how the text is split. A lone "x" is a step separator with nothing after
    // it, and in 1-2-3 only the first dash separates, leaving '2-3' as the last frame. A number
    // too large for 32 bits gets the range message, not the one for bad digits.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {{"", "the frame is missing"},
                 {"x", "the step is missing"},
                 {"1-", "the last frame is missing"},
                 {"-", "'-' is not a whole number"},
                 {"5-1", "the range runs backwards: 1 comes before 5"},
                 {"1--3", "the range runs backwards: -3 comes before 1"},
                 {"1-2-3", "'2-3' is not a whole number (the last frame)"},
                 {"1-4x0", "the step must be at least 1"},
                 {"1-4xy", "'y' is not a whole number (the step)"},
                 {"4x2", "a step needs a range A-B"},
                 {"1.5", "'1.5' is not a whole number (the frame)"},
                 {"+1-3", "'+1' is not a whole number (the first frame)"},
                 {"a-b", "'a' is not a whole number (the first frame)"},
                 {"1-1000000", "frame numbers run from -999999 to 999999"},
                 {"-1000000-1", "frame numbers run from -999999 to 999999"},
                 {"99999999999", "frame numbers run from -999999 to 999999"}};
    for (const auto& c : cases) {
        std::string refusal;
        try {
            ParseFrames(c.text);
        } catch (const UsageError& e) {
            refusal = e.what();
        }
        const std::string says = std::string("--frames '") + c.text + "': " + c.says;
        // Only the start is compared, so a refusal may go on to say more. If nothing was thrown,
        // the empty string fails to match.
        EXPECT_EQ(refusal.substr(0, says.size()), says);
    }
}

// The width is a minimum and counts the sign: -7 in four places is -007, while 12345 in two is
// written whole. A percent sign that starts no placeholder is plain text.
TEST(ParsePattern, Placeholders) {
    const struct {
        const char* pattern;
        int32_t frame;
        const char* path;
    } cases[] = {{"a.%04d.exr", 7, "a.0007.exr"},
                 {"a.####.exr", 7, "a.0007.exr"},
                 {"a.%d.exr", 7, "a.7.exr"},
                 {"a.#.png", 123, "a.123.png"},
                 {"a.%02d.png", 12345, "a.12345.png"},
                 {"a.%04d.exr", -7, "a.-007.exr"},
                 {"a.####.exr", -12345, "a.-12345.exr"},
                 {"a.%d.exr", -7, "a.-7.exr"},
                 {"shot/%03d_comp.tif", 5, "shot/005_comp.tif"},
                 {"50%.png", 3, "50%.png"},
                 {"plain.png", 9, "plain.png"}};
    for (const auto& c : cases) {
        EXPECT_EQ(PathOf(ParsePattern(c.pattern, "IN"), c.frame), c.path) << c.pattern;
    }
    EXPECT_FALSE(ParsePattern("50%.png", "IN").numbered);
    EXPECT_TRUE(ParsePattern("a.#.png", "IN").numbered);
}

// A run of # is one placeholder, so ##.# holds two, and mixing the two styles is refused as well.
TEST(ParsePattern, RefusesTwoPlaceholders) {
    for (const char* text : {"a.%04d.%04d.png", "a.##.#.png", "%d#.png"}) {
        EXPECT_THROW(ParsePattern(text, "IN"), UsageError) << text;
    }
}

// The order is left, top, right, bottom, and each right or bottom edge must lie beyond its
// opposite: 10 to 11 is one row, while 0 to 0 is empty and refused.
TEST(ParseRegion, RectanglesAndRefusals) {
    const IntRect r = ParseRegion("-5,10,20,11");
    EXPECT_EQ(r.left, -5);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 20);
    EXPECT_EQ(r.bottom, 11);
    for (const char* text : {"", "1,2,3", "1,2,3,4,5", "0,0,0,5", "0,0,5,0", "5,0,1,5", "a,b,c,d",
                             "0,0,1.5,2", "0,0,99999999999,1"}) {
        EXPECT_THROW(ParseRegion(text), UsageError) << text;
    }
}

TEST(ParseDownsample, OneOrTwoFactors) {
    auto [x, y] = ParseDownsample("1/2");
    EXPECT_EQ(x.num, 1);
    // The text gave one factor, so finding it in y shows that it serves both axes.
    EXPECT_EQ(y.den, 2u);
    std::tie(x, y) = ParseDownsample("1/3,2/3");
    EXPECT_EQ(x.den, 3u);
    EXPECT_EQ(y.num, 2);
    // Each factor must be a fraction above 0 and no more than 1, written with a slash, and there
    // may be at most two of them. The last text shows that the denominator is bounded too.
    for (const char* text :
         {"", "2", "0/2", "3/2", "1/0", "1/2,", "1/2,1/2,1/2", "-1/2", "a/b", "1/65537"}) {
        EXPECT_THROW(ParseDownsample(text), UsageError) << text;
    }
}

}  // namespace
