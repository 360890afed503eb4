// Row functions on tiny rows: what they write, and what they leave alone.
#include "choke/row_callbacks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "choke/level_tables.h"

namespace {

// A row record for one window, with the table it points to.
struct Levels {
    uint8_t table8[kLevelTable8Size];
    uint16_t table16[kLevelTable16Size];
    uint16_t lookup16[kLevelLookup16Size];
    LevelRowRefcon row{};

    Levels(int32_t black, int32_t white, int32_t pixel_count) {
        HostInData in{};  // gamma 1 never reaches the host
        BuildLevelTable8(&in, black, white, 0, 255, 1.0, false, table8);
        BuildLevelTable16(&in, black, white, 0, 255, 1.0, false, table16);
        ExpandLevelTable16(table16, lookup16);
        const FloatLevelMap map = FloatLevelCoefficients(black, white);
        row = {pixel_count, nullptr, map.offset, map.scale};
    }
    template <typename Pixel>
    LevelRowRefcon* For() {
        if constexpr (sizeof(Pixel) == sizeof(Pixel8)) row.level_table = table8;
        if constexpr (sizeof(Pixel) == sizeof(Pixel16)) row.level_table = lookup16;
        return &row;
    }
};

template <typename Pixel>
bool SamePixel(const Pixel& a, const Pixel& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The host calls row functions through a pointer, and so do these tests: inlined,
// GCC cannot see the run length and warns of writes past the row.
template <typename Pixel>
int32_t CallRow(RowFnOf<Pixel> fn, LevelRowRefcon* row, Pixel* in, Pixel* out) {
    RowFnOf<Pixel> volatile call = fn;
    return call(row, 0, 0, in, out);
}

// The run covers pixel_count pixels in place and nothing past them. Matte sets
// alpha to full, so every pixel it writes changes.
template <typename Pixel>
void ExpectRunLength(RowFnOf<Pixel> fn, int32_t pixel_count, int32_t touched) {
    const Pixel start{};
    std::vector<Pixel> px(6, start);
    Levels levels(213, 232, pixel_count);
    EXPECT_EQ(CallRow(fn, levels.For<Pixel>(), px.data(), px.data()), ERR_NONE);
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(!SamePixel(px[j], start), j < touched) << "pixel " << j;
    }
}

TEST(RowCallbacks, WriteExactlyTheRun) {
    const struct {
        int32_t pixel_count, touched;
    } runs[] = {{0, 0}, {4, 4}, {-3, 0}};  // a negative count counts as 0
    for (const auto& r : runs) {
        SCOPED_TRACE(r.pixel_count);
        ExpectRunLength<Pixel8>(MatteRow8, r.pixel_count, r.touched);
        ExpectRunLength<Pixel16>(MatteRow16, r.pixel_count, r.touched);
        ExpectRunLength<PixelFloat>(MatteRowFloat, r.pixel_count, r.touched);
    }
}

TEST(RowCallbacks, EightBitChokeTen) {
    Levels levels(213, 232, 1);
    Pixel8 final_px{220, 10, 20, 30};
    CallRow(FinalRow8, levels.For<Pixel8>(), &final_px, &final_px);
    EXPECT_TRUE(SamePixel(final_px, Pixel8{94, 10, 20, 30}));
    Pixel8 matte_px{220, 10, 20, 30};
    CallRow(MatteRow8, levels.For<Pixel8>(), &matte_px, &matte_px);
    EXPECT_TRUE(SamePixel(matte_px, Pixel8{255, 94, 94, 94}));
}

// Full stays full and empty stays empty for every choke window; Matte's full
// alpha is 32768, not 65535.
TEST(RowCallbacks, SixteenBitEndsHold) {
    const std::pair<int32_t, int32_t> windows[] = {{0, 255}, {127, 255}, {0, 128}, {213, 232},
                                                   {22, 41}, {222, 223}, {31, 32}};
    for (const auto& [black, white] : windows) {
        SCOPED_TRACE(testing::Message() << black << ".." << white);
        Levels levels(black, white, 2);
        Pixel16 final_px[2] = {{32768, 1, 2, 3}, {0, 4, 5, 6}};
        CallRow(FinalRow16, levels.For<Pixel16>(), final_px, final_px);
        EXPECT_TRUE(SamePixel(final_px[0], Pixel16{32768, 1, 2, 3}));
        EXPECT_TRUE(SamePixel(final_px[1], Pixel16{0, 4, 5, 6}));
        Pixel16 matte_px[2] = {{32768, 1, 2, 3}, {0, 4, 5, 6}};
        CallRow(MatteRow16, levels.For<Pixel16>(), matte_px, matte_px);
        EXPECT_TRUE(SamePixel(matte_px[0], Pixel16{32768, 32768, 32768, 32768}));
        EXPECT_TRUE(SamePixel(matte_px[1], Pixel16{32768, 0, 0, 0}));
    }
}

TEST(RowCallbacks, FloatClampsAndKeepsNaN) {
    Levels levels(213, 232, 3);
    const float nan = std::nanf("");
    PixelFloat final_px[3] = {
        {1.5f, 0.1f, 0.2f, 0.3f}, {-0.2f, 0.4f, 0.5f, 0.6f}, {nan, 0.7f, 0.8f, 0.9f}};
    CallRow(FinalRowFloat, levels.For<PixelFloat>(), final_px, final_px);
    EXPECT_EQ(final_px[0].alpha, 1.0f);
    EXPECT_EQ(final_px[1].alpha, 0.0f);
    EXPECT_TRUE(std::isnan(final_px[2].alpha));
    EXPECT_EQ(final_px[2].red, 0.7f);

    PixelFloat matte_px[3] = {
        {1.5f, 0.1f, 0.2f, 0.3f}, {-0.2f, 0.4f, 0.5f, 0.6f}, {nan, 0.7f, 0.8f, 0.9f}};
    CallRow(MatteRowFloat, levels.For<PixelFloat>(), matte_px, matte_px);
    EXPECT_TRUE(SamePixel(matte_px[0], PixelFloat{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(SamePixel(matte_px[1], PixelFloat{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(matte_px[2].alpha, 1.0f);
    EXPECT_TRUE(std::isnan(matte_px[2].red) && std::isnan(matte_px[2].green) &&
                std::isnan(matte_px[2].blue));
}

// Choke 0 in the Matte view shows the blurred alpha itself as gray.
TEST(RowCallbacks, FullWindowMatteIsTheAlphaAsGray) {
    Levels levels(0, 255, kLevelTable8Size);
    std::vector<Pixel8> px(kLevelTable8Size);
    for (int a = 0; a < kLevelTable8Size; ++a) px[a] = {uint8_t(a), 9, 9, 9};
    CallRow(MatteRow8, levels.For<Pixel8>(), px.data(), px.data());
    for (int a = 0; a < kLevelTable8Size; ++a) {
        const auto v = static_cast<uint8_t>(a);
        ASSERT_TRUE(SamePixel(px[a], Pixel8{255, v, v, v})) << a;
    }
}

// The render hands the same pixels in and out; separate ones must give the same.
TEST(RowCallbacks, ReadInputWriteOutput) {
    Levels levels(213, 232, 1);
    Pixel8 in{220, 1, 2, 3};
    Pixel8 out{0, 7, 8, 9};
    CallRow(FinalRow8, levels.For<Pixel8>(), &in, &out);
    EXPECT_TRUE(SamePixel(out, Pixel8{94, 7, 8, 9}));
    EXPECT_TRUE(SamePixel(in, Pixel8{220, 1, 2, 3}));
}

}  // namespace
