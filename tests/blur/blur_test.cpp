/*
 * Blurs one opaque pixel in a 16 x 16 world onto itself and expects more than 200 of its 255 alpha
 * to remain.
 */
#include "lumetra/blur.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/codes.h"

TEST(BlurSmoke, Runs) {
    std::vector<Pixel8> px(16 * 16, Pixel8{0, 0, 0, 0});
    px[8 * 16 + 8] = {255, 1, 2, 3};
    EffectWorld w{};
    w.data = px.data();
    w.row_bytes = 16 * 4;
    w.pixel_format = PIXEL_FORMAT_8;
    w.width = w.height = 16;
    EXPECT_EQ(lumetra::BlurAlpha(&w, 2, 2, &w, 0), 0);
    int sum = 0;
    for (auto& p : px) sum += p.alpha;
    EXPECT_GT(sum, 200);
}
