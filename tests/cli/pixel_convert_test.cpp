// File samples to host pixels and back, over every value where that is cheap.
#include "frame/pixel_convert.h"

#include <Imath/half.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// One row of `n` RGBA pixels whose channels all hold the values given.
template <typename T>
std::vector<T> Row(const std::vector<T>& values) {
    std::vector<T> row;
    for (T v : values) row.insert(row.end(), {v, v, v, v});
    return row;
}

// Every 16-bit file value maps into 0..32768 in order, returns within one code
// value, and 0 and 65535 return exactly.
TEST(PixelConvert, SixteenBitFilesThroughSixteenBitWorlds) {
    std::vector<uint16_t> values(65536);
    for (int v = 0; v < 65536; ++v) values[size_t(v)] = uint16_t(v);
    const std::vector<uint16_t> file = Row(values);
    lumetra::Image image(65536, 1, lumetra::Depth::Sixteen);
    FileToHost(file.data(), SampleType::U16, 4, ChannelMap{}, false, image);
    std::vector<uint16_t> back(file.size());
    HostToFile(image, SampleType::U16, 4, ChannelMap{}, false, back.data());

    const uint16_t* host = image.pixels<uint16_t>(0);
    EXPECT_EQ(host[0], 0);
    EXPECT_EQ(host[4 * 65535], 32768);
    for (size_t i = 0; i < file.size(); ++i) {
        ASSERT_LE(std::abs(int(back[i]) - int(file[i])), 1) << "value " << file[i];
        if (i >= 4) {
            ASSERT_GE(host[i], host[i - 4]);
        }
    }
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[4 * 65535], 65535);
}

// 8-bit files are exact at every depth of world.
TEST(PixelConvert, EightBitFilesExactAtEveryDepth) {
    std::vector<uint8_t> values(256);
    for (int v = 0; v < 256; ++v) values[size_t(v)] = uint8_t(v);
    const std::vector<uint8_t> file = Row(values);
    for (lumetra::Depth depth :
         {lumetra::Depth::Eight, lumetra::Depth::Sixteen, lumetra::Depth::Float}) {
        lumetra::Image image(256, 1, depth);
        FileToHost(file.data(), SampleType::U8, 4, ChannelMap{}, false, image);
        std::vector<uint8_t> back(file.size());
        HostToFile(image, SampleType::U8, 4, ChannelMap{}, false, back.data());
        EXPECT_EQ(back, file) << "depth " << int(depth);
    }
}

// Premultiplied float color divided by alpha on reading and multiplied on writing
// comes back bit for bit while it does not exceed its alpha; alpha 0 keeps no color.
TEST(PixelConvert, PremultipliedFloatRoundTrip) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    const int n = 4096;
    std::vector<float> file(size_t(n) * 4);
    for (int i = 0; i < n; ++i) {
        float* p = &file[size_t(i) * 4];
        p[3] = i == 0 ? 0.0f : unit(random);
        for (int c = 0; c < 3; ++c) p[c] = unit(random) * p[3];
    }
    lumetra::Image image(n, 1, lumetra::Depth::Float);
    FileToHost(file.data(), SampleType::Float, 4, ChannelMap{}, true, image);
    // Straight inside: alpha first, color divided.
    const float* host = image.pixels<float>(0);
    EXPECT_FLOAT_EQ(host[4 + 1] * host[4], file[4]);
    std::vector<float> back(file.size());
    HostToFile(image, SampleType::Float, 4, ChannelMap{}, true, back.data());
    EXPECT_EQ(back, file);
}

// Premultiplied half samples divided into a float host and multiplied back where
// they were divided (Premultiply::AsRead) come back bit for bit once rounded to
// half: every half color under every kind of alpha, color above alpha and under
// alpha 0 among them. An infinite alpha's quotient cannot be undone, and says so.
TEST(PixelConvert, PremultipliedHalfBackAsRead) {
    std::vector<uint16_t> colors(65536);
    for (int v = 0; v < 65536; ++v) colors[size_t(v)] = uint16_t(v);
    const float inf = INFINITY;
    for (float alpha : {0.0f, -0.0f, 5.96e-8f, 0.001f, 0.5f, 1.0f, 65504.0f, -1.0f, NAN, inf}) {
        SCOPED_TRACE(alpha);
        std::vector<float> file(colors.size() * 4);
        OIIO::convert_pixel_values(OIIO::TypeDesc::HALF, colors.data(), OIIO::TypeDesc::FLOAT,
                                   file.data(), int(colors.size()));
        for (size_t i = colors.size(); i-- > 0;) {
            const float v = file[i];
            float* p = &file[i * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = float(Imath::half(alpha));
        }
        lumetra::Image image(int(colors.size()), 1, lumetra::Depth::Float);
        const bool undone =
            FileToHost(file.data(), SampleType::Float, 4, ChannelMap{}, true, image);
        EXPECT_EQ(undone, !std::isinf(alpha));
        if (!undone) continue;
        std::vector<float> back(file.size());
        HostToFile(image, {0, 0, image.width(), 1}, SampleType::Float, 4, ChannelMap{},
                   Premultiply::AsRead, back.data());
        std::vector<uint16_t> halves(back.size()), expected(file.size());
        OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, back.data(), OIIO::TypeDesc::HALF,
                                   halves.data(), int(back.size()));
        OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, file.data(), OIIO::TypeDesc::HALF,
                                   expected.data(), int(file.size()));
        int differ = 0;
        for (size_t i = 0; i < halves.size(); ++i) {
            const bool nan = std::isnan(file[i]);
            differ += nan ? !std::isnan(back[i]) : halves[i] != expected[i];
        }
        EXPECT_EQ(differ, 0);
    }
}

// A gray image with alpha feeds all three colors from its one channel; an image
// without alpha is opaque.
TEST(PixelConvert, ChannelMaps) {
    const std::vector<uint8_t> gray_alpha{10, 200, 30, 0};
    lumetra::Image image(2, 1, lumetra::Depth::Eight);
    FileToHost(gray_alpha.data(), SampleType::U8, 2, ChannelMap{0, 0, 0, 1}, false, image);
    const uint8_t* p = image.pixels<uint8_t>(0);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8),
              (std::vector<uint8_t>{200, 10, 10, 10, 0, 30, 30, 30}));

    const std::vector<uint8_t> rgb{1, 2, 3};
    lumetra::Image opaque(1, 1, lumetra::Depth::Sixteen);
    FileToHost(rgb.data(), SampleType::U8, 3, ChannelMap{0, 1, 2, -1}, false, opaque);
    EXPECT_EQ(opaque.pixels<uint16_t>(0)[0], 32768);
}

// Integer scales meet at the nearest code value, in the RGBA order the rows of most
// files hold (a loop of its own) as in any other: every 8- and 16-bit file value to
// 16-bit hosts, and every 16-bit host value back, against the exact quotient; each
// channel of a pixel holds a value of its own.
TEST(PixelConvert, IntegerScalesRoundToNearest) {
    const auto nearest = [](long v, double from, double to) {
        return long(std::lround(double(v) * to / from));
    };
    // Channel j of pixel v, of n values.
    const auto value = [](int v, int j, int n) { return (v + 97 * j) % n; };
    for (const ChannelMap& order : {ChannelMap{0, 1, 2, 3}, ChannelMap{2, 1, 0, 3}}) {
        const int from_host[4] = {order.alpha, order.red, order.green, order.blue};
        for (const int file_full : {255, 65535}) {
            const SampleType type = file_full == 255 ? SampleType::U8 : SampleType::U16;
            const int n = file_full + 1;
            std::vector<uint16_t> file(size_t(n) * 4);
            for (int v = 0; v < n; ++v) {
                for (int j = 0; j < 4; ++j) file[size_t(4 * v + j)] = uint16_t(value(v, j, n));
            }
            std::vector<uint8_t> narrow(file.begin(), file.end());
            const void* samples = type == SampleType::U8 ? (void*)narrow.data() : file.data();
            lumetra::Image image(n, 1, lumetra::Depth::Sixteen);
            FileToHost(samples, type, 4, order, false, image);
            const uint16_t* host = image.pixels<uint16_t>(0);
            for (int v = 0; v < n; ++v) {
                for (int c = 0; c < 4; ++c) {
                    ASSERT_EQ(host[4 * v + c], nearest(value(v, from_host[c], n), file_full, 32768))
                        << "pixel " << v << ", host channel " << c;
                }
            }
        }
        const int n = 32769;
        lumetra::Image image(n, 1, lumetra::Depth::Sixteen);
        for (int v = 0; v < n; ++v) {
            for (int c = 0; c < 4; ++c)
                image.pixels<uint16_t>(0)[4 * v + c] = uint16_t(value(v, c, n));
        }
        std::vector<uint16_t> back(size_t(n) * 4);
        HostToFile(image, SampleType::U16, 4, order, false, back.data());
        for (int v = 0; v < n; ++v) {
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(back[size_t(4 * v + from_host[c])], nearest(value(v, c, n), 32768, 65535))
                    << "pixel " << v << ", host channel " << c;
            }
        }
    }
}

}  // namespace
