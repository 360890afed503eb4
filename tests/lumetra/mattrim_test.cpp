// End to end through Mattrim.lmx: the host's two-phase, proxy and threaded
// paths agree with the whole frame bit for bit, zero choke is the identity, and
// a choked disc keeps its shape with a hard edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <thread>

#include "host/codes.h"
#include "lumetra/frames/fill_colour.h"
#include "lumetra/lumetra.h"
#include "lumetra/services/descriptor.h"
#include "tests/lumetra/test_images.h"

namespace {

using lumetra::Depth;
using lumetra::Image;
using lumetra::Instance;
using lumetra::RenderOptions;
using testimg::FirstDifference;

class Mattrim : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plugin_ = lumetra::Plugin::load(MATTRIM_LMX); }
    static void TearDownTestSuite() { plugin_.reset(); }

    static Instance Make(double choke, int view = VIEW_FINAL_OUTPUT) {
        Instance fx(plugin_);
        fx.set_constant(PARAM_CHOKE, choke);
        fx.set_constant(PARAM_VIEW, view);
        return fx;
    }

    static inline std::shared_ptr<lumetra::Plugin> plugin_;
};

TEST_F(Mattrim, DescriptorAsBuilt) {
    auto bytes = lumetra::ReadDescriptorSection(MATTRIM_LMX);
    EXPECT_EQ(bytes.size(), 358u);
    const auto& d = plugin_->descriptor();
    EXPECT_EQ(d.name, "Mattrim");
    EXPECT_EQ(d.category, "Matte");
    EXPECT_EQ(d.match_name, "CRVN Mattrim");
    EXPECT_EQ(d.entry_point, "EffectMainExtra");
    EXPECT_EQ(d.version, 0x00100600u);
    EXPECT_EQ(d.out_flags, 0x02000040u);
    EXPECT_EQ(d.out_flags2, 0x00001480u);
    Instance fx(plugin_);
    ASSERT_EQ(fx.params().size(), 2u);
    EXPECT_EQ(fx.params()[0].choices, (std::vector<std::string>{"Final Output", "Matte"}));
    EXPECT_EQ(fx.params()[1].name, "Choke Matte");
    EXPECT_EQ(fx.params()[1].valid_min, -100);
    EXPECT_EQ(fx.params()[1].valid_max, 100);
}

TEST_F(Mattrim, RegionsEqualTheWholeFrame) {
    const int w = 72, h = 56;
    const IntRect rects[] = {
        {0, 0, w, h},                           // the whole frame
        {0, 0, 11, 9},      {w - 11, 0, w, 9},  // corners
        {0, h - 9, 11, h},  {w - 11, h - 9, w, h},
        {0, 0, w, 5},       {0, 0, 6, h},  // edges
        {w - 3, 10, w, 40}, {5, h - 1, 60, h},
        {0, 0, 1, 1},       {w - 1, h - 1, w, h},  // single pixels
        {37, 29, 38, 30},   {14, 12, 50, 44},      // inside
    };
    for (auto depth : testimg::kDepths) {
        Image layer = testimg::Pattern(w, h, depth);
        for (double choke : {-100.0, -10.0, -1.0, 0.0, 0.25, 1.0, 10.0, 100.0}) {
            for (int view : {VIEW_FINAL_OUTPUT, VIEW_MATTE}) {
                for (RationalScale ds : {RationalScale{1, 1}, RationalScale{1, 2}}) {
                    Instance fx = Make(choke, view);
                    RenderOptions o;
                    o.downsample_x = o.downsample_y = ds;
                    Image whole = fx.render(layer, o);
                    for (const IntRect& r : rects) {
                        SCOPED_TRACE(testimg::DepthName(depth) + " choke " + std::to_string(choke) +
                                     " view " + std::to_string(view) + " at 1/" +
                                     std::to_string(ds.den) + " rect (" + std::to_string(r.left) +
                                     ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
                                     ", " + std::to_string(r.bottom) + ")");
                        o.region = r;  // proxy pixels at half resolution
                        EXPECT_EQ(FirstDifference(whole, fx.render(layer, o)), "");
                        o.region.reset();
                    }
                }
            }
        }
    }
}

TEST_F(Mattrim, ThreadCountDoesNotChangeTheResult) {
    for (auto depth : testimg::kDepths) {
        Image layer = testimg::Pattern(321, 243, depth, 17);
        for (double choke : {-10.0, 0.25, 10.0, 37.5}) {
            for (int view : {VIEW_FINAL_OUTPUT, VIEW_MATTE}) {
                SCOPED_TRACE(testimg::DepthName(depth) + " choke " + std::to_string(choke));
                Instance fx = Make(choke, view);
                RenderOptions region;
                region.region = IntRect{40, 17, 300, 200};
                fx.set_threads(1);
                Image one = fx.render(layer, {});
                Image one_region = fx.render(layer, region);
                fx.set_threads(0);
                EXPECT_EQ(FirstDifference(one, fx.render(layer, {})), "");
                EXPECT_EQ(FirstDifference(one_region, fx.render(layer, region)), "");
            }
        }
    }
}

TEST_F(Mattrim, ZeroChokeFinalOutputIsTheIdentity) {
    for (auto depth : testimg::kDepths) {
        Image layer = testimg::Pattern(97, 61, depth, 23);
        Instance fx = Make(0);
        RenderOptions two;
        two.two_phase = true;
        EXPECT_EQ(FirstDifference(layer, fx.render(layer, {})), "") << testimg::DepthName(depth);
        EXPECT_EQ(FirstDifference(layer, fx.render(layer, two)), "") << testimg::DepthName(depth);
    }
}

// The disc's radius in each of 16 sectors, from the alpha it holds there. Inside
// kInner the disc must be opaque and counts exactly; outside it each pixel is cut
// into 8 x 8 samples, few enough along the sector borders to err by < 0.05 px.
constexpr int kSectors = 16;
constexpr double kInner = 70;
std::array<double, kSectors> SectorRadii(const Image& image, double cx, double cy) {
    constexpr double kSector = 2 * std::numbers::pi / kSectors;
    std::array<double, kSectors> area;
    area.fill(kSector / 2 * kInner * kInner);
    constexpr int kSub = 8;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            double a = testimg::GetPixel(image, x, y)[0];
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) < kInner - 1) {
                EXPECT_EQ(a, 1) << "inside the disc at " << x << ", " << y;
                continue;
            }
            if (a == 0) continue;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    double dx = x + (sx + 0.5) / kSub - cx, dy = y + (sy + 0.5) / kSub - cy;
                    if (std::hypot(dx, dy) < kInner) continue;
                    int s = int(std::floor((std::atan2(dy, dx) + std::numbers::pi) / kSector));
                    area[size_t(std::clamp(s, 0, kSectors - 1))] += a / (kSub * kSub);
                }
            }
        }
    }
    std::array<double, kSectors> radii{};
    for (int s = 0; s < kSectors; ++s) radii[size_t(s)] = std::sqrt(2 * area[size_t(s)] / kSector);
    return radii;
}

double Mean(const std::array<double, kSectors>& r) {
    double sum = 0;
    for (double v : r) sum += v;
    return sum / kSectors;
}

// Pixels strictly between transparent and opaque along the eight rays from the centre.
int WidestTransition(const Image& image, int cx, int cy) {
    int widest = 0;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (!dx && !dy) continue;
            int partial = 0;
            for (int x = cx, y = cy; x >= 0 && y >= 0 && x < image.width() && y < image.height();
                 x += dx, y += dy) {
                double a = testimg::GetPixel(image, x, y)[0];
                partial += a > 0 && a < 1;
            }
            widest = std::max(widest, partial);
        }
    }
    return widest;
}

TEST_F(Mattrim, ChokedDiscKeepsItsShapeWithAHardEdge) {
    const int size = 320;
    const double c = size / 2.0;
    for (auto depth : testimg::kDepths) {
        SCOPED_TRACE(testimg::DepthName(depth));
        Image disc = testimg::Disc(size, size, depth, c, c, 100);
        for (double r : SectorRadii(disc, c, c)) ASSERT_NEAR(r, 100, 0.05);

        auto choked = SectorRadii(Make(10).render(disc, {}), c, c);
        auto spread = SectorRadii(Make(-10).render(disc, {}), c, c);
        auto [cmin, cmax] = std::minmax_element(choked.begin(), choked.end());
        auto [smin, smax] = std::minmax_element(spread.begin(), spread.end());
        double inward = 100 - Mean(choked), outward = Mean(spread) - 100;
        EXPECT_GE(inward, 3);
        EXPECT_LE(inward, 8);
        EXPECT_LE(*cmax - *cmin, 0.5);
        EXPECT_NEAR(outward, inward, 1);
        EXPECT_LE(*smax - *smin, 1.0);
        EXPECT_LE(WidestTransition(Make(10).render(disc, {}), size / 2, size / 2), 2);
        EXPECT_LE(WidestTransition(Make(-10).render(disc, {}), size / 2, size / 2), 2);

        EXPECT_NE(FirstDifference(Make(10).render(disc, {}), Make(10.5).render(disc, {})), "");
    }
}

TEST_F(Mattrim, MatteGrayIsTheFinalAlpha) {
    for (auto depth : testimg::kDepths) {
        SCOPED_TRACE(testimg::DepthName(depth));
        Image layer = testimg::Pattern(80, 60, depth, 29);
        for (double choke : {-10.0, 3.0}) {
            Image final_output = Make(choke, VIEW_FINAL_OUTPUT).render(layer, {});
            Image matte = Make(choke, VIEW_MATTE).render(layer, {});
            int wrong = 0;
            for (int y = 0; y < 60; ++y) {
                for (int x = 0; x < 80; ++x) {
                    auto f = testimg::GetPixel(final_output, x, y);
                    auto m = testimg::GetPixel(matte, x, y);
                    wrong += m[0] != 1 || m[1] != f[0] || m[2] != f[0] || m[3] != f[0];
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// 16-bit samples above full count as full: a proxy render of them equals the proxy
// render of the same frame clamped by hand, as the whole-frame render does.
TEST_F(Mattrim, SixteenBitOverRangeIsClampedBeforeTheProxyAverage) {
    Image over = testimg::Pattern(48, 32, Depth::Sixteen, 7);
    Image clamped = over;
    uint32_t state = 12345;
    for (int y = 0; y < over.height(); ++y) {
        auto* raw = over.pixels<Pixel16>(y);
        auto* fixed = clamped.pixels<Pixel16>(y);
        for (int x = 0; x < over.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            if (state >> 30 == 0) continue;
            const uint16_t value = uint16_t(kFull16 + 1 + (state >> 8) % (65535 - kFull16));
            raw[x].alpha = raw[x].red = value;
            fixed[x].alpha = fixed[x].red = kFull16;
        }
    }
    for (double choke : {0.0, 4.0}) {
        Instance fx = Make(choke);
        RenderOptions half;
        half.downsample_x = half.downsample_y = {1, 2};
        EXPECT_EQ(FirstDifference(fx.render(clamped, half), fx.render(over, half)), "")
            << "Choke Matte " << choke;
    }
}

// Options set on one thread while another renders are read under the instance's lock
// (ThreadSanitizer sees a race otherwise).
TEST_F(Mattrim, OptionsSetWhileAnotherThreadRenders) {
    Instance fx = Make(3);
    const Image in = testimg::Pattern(64, 64, Depth::Eight, 3);
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int64_t limit = 1 << 20; !done; limit = limit == 1 << 20 ? 1 << 21 : 1 << 20) {
            fx.set_pixel_limit(limit);
            fx.set_threads(limit == 1 << 20 ? 1 : 2);
        }
    });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(fx.render(in, {}).width(), 64);
    done = true;
    setter.join();
}

}  // namespace

// The layer padded by `pad` on every side with its edge pixels repeated, written
// out pixel by pixel here rather than by the host.
Image PaddedByRepeat(const Image& layer, int pad) {
    Image out(layer.width() + 2 * pad, layer.height() + 2 * pad, layer.depth());
    out.x = layer.x - pad;
    out.y = layer.y - pad;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const int sx = std::clamp(x - pad, 0, layer.width() - 1);
            const int sy = std::clamp(y - pad, 0, layer.height() - 1);
            testimg::SetPixel(out, x, y, testimg::GetPixel(layer, sx, sy));
        }
    }
    return out;
}

// With the repeat edge the effect sees a picture that goes on: the same result as
// the transparent edge on the frame padded far enough by its own edge pixels.
TEST_F(Mattrim, RepeatEdgeIsThePaddedFrame) {
    const int w = 45, h = 33, pad = 64;  // pad beyond the reach of Choke Matte 15
    for (auto depth : testimg::kDepths) {
        Image layer = testimg::Pattern(w, h, depth, 31);
        layer.x = 7, layer.y = -3;
        Image padded = PaddedByRepeat(layer, pad);
        for (double choke : {-15.0, 5.0}) {
            SCOPED_TRACE(testimg::DepthName(depth) + " choke " + std::to_string(choke));
            Instance fx = Make(choke);
            RenderOptions transparent;
            transparent.region = IntRect{7, -3, 7 + w, -3 + h};
            Image expected = fx.render(padded, transparent);
            RenderOptions repeat;
            repeat.edge = lumetra::Edge::Repeat;
            EXPECT_EQ(FirstDifference(expected, fx.render(layer, repeat)), "");
            repeat.region = IntRect{7, -3, 20, 5};  // a corner
            EXPECT_EQ(FirstDifference(expected, fx.render(layer, repeat)), "");
        }
    }
}

// A frame rendered with the repeat edge equals the frame widened on every side by
// copies of its edge pixels, rendered so and cropped back: how video chains hand
// over frames of a width the filter cannot take (repeated columns on the right).
// Wide enough for the blur's whole-chunk vector paths; 10.5 has a blended box, -50
// reaches 100 pixels.
TEST_F(Mattrim, RepeatEdgeFrameEqualsItWidenedByItsEdgePixels) {
    for (auto depth : testimg::kDepths) {
        const Image layer = testimg::Pattern(203, 71, depth, 7);
        for (int pad : {1, 15}) {
            const Image widened = PaddedByRepeat(layer, pad);
            for (double choke : {10.5, -50.0, 10.0, -2.75}) {
                SCOPED_TRACE(testimg::DepthName(depth) + " choke " + std::to_string(choke) +
                             " widened by " + std::to_string(pad));
                Instance fx = Make(choke);
                RenderOptions repeat;
                repeat.edge = lumetra::Edge::Repeat;
                EXPECT_EQ(FirstDifference(fx.render(widened, repeat), fx.render(layer, repeat)),
                          "");
            }
        }
    }
}

// `image` copied into one with a margin, the margin filled with bytes no render
// makes, so a render that reads it unfilled shows.
Image WithMargin(const Image& image, int margin) {
    Image out(image.width(), image.height(), image.depth(), margin);
    out.x = image.x, out.y = image.y;
    const int m = out.margin();
    const size_t bpp = lumetra::BytesPerPixel(image.depth());
    for (int y = -m; y < image.height() + m; ++y) {
        std::memset(out.row(y) - m * bpp, 0xA5, (image.width() + 2 * m) * bpp);
        if (y >= 0 && y < image.height())
            std::memcpy(out.row(y), image.row(y), image.width() * bpp);
    }
    return out;
}

// Input and output images with margins give the renders without them bit for bit:
// a margin that holds the effect's reach is used in place of the host's copies, a
// smaller one is passed over, and the input's own pixels stay as they were.
TEST_F(Mattrim, MarginsGiveTheSameRender) {
    const int w = 45, h = 33;
    for (auto depth : testimg::kDepths) {
        Image layer = testimg::Pattern(w, h, depth, 17);
        layer.x = 5, layer.y = -2;
        for (auto edge : {lumetra::Edge::Repeat, lumetra::Edge::Transparent}) {
            for (std::optional<IntRect> region :
                 {std::optional<IntRect>{}, std::optional<IntRect>{IntRect{5, -2, 19, 9}}}) {
                Instance fx = Make(-12);
                RenderOptions o;
                o.edge = edge;
                o.region = region;
                o.two_phase = true;
                const Image expected = fx.render(layer, o);
                // Twice the radius of Choke Matte -12 beyond the repeat edge; the
                // transparent edge reads nothing beyond the layer.
                const int reach = fx.reach({5, -2, 5 + w, -2 + h}, depth, o);
                if (edge == lumetra::Edge::Repeat) {
                    EXPECT_GE(reach, 24);
                    EXPECT_LE(reach, 32);
                } else {
                    EXPECT_EQ(reach, 0);
                }
                for (int margin : {32, 1}) {
                    SCOPED_TRACE(testimg::DepthName(depth) +
                                 (edge == lumetra::Edge::Repeat ? " repeat" : " transparent") +
                                 (region ? " region" : " whole") + " margin " +
                                 std::to_string(margin));
                    const Image input = WithMargin(layer, margin);
                    Image output =
                        WithMargin(Image(expected.width(), expected.height(), depth), margin);
                    fx.render_into(input, o, output);
                    EXPECT_EQ(output.x, expected.x);
                    EXPECT_EQ(output.y, expected.y);
                    EXPECT_EQ(FirstDifference(expected, output), "");
                    EXPECT_EQ(FirstDifference(layer, input), "");
                    // Again, over what the first render left in the margins.
                    fx.render_into(input, o, output);
                    EXPECT_EQ(FirstDifference(expected, output), "");
                }
            }
        }
    }
}

TEST_F(Mattrim, RepeatEdgeKeepsAnOpaquePlateOpaque) {
    for (auto depth : testimg::kDepths) {
        Image plate(40, 30, depth);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) testimg::SetPixel(plate, x, y, {1, 0.5, 0.25, x / 40.0});
        }
        RenderOptions repeat;
        repeat.edge = lumetra::Edge::Repeat;
        Image choked = Make(5).render(plate, repeat);
        Image eaten = Make(5).render(plate, {});
        EXPECT_EQ(FirstDifference(plate, choked), "") << testimg::DepthName(depth);
        EXPECT_LT(testimg::GetPixel(eaten, 0, 15)[0], 1)
            << "the transparent edge chokes the border";
    }
}

// The effect's output never reaches beyond the bounds its pre-render reports:
// a spread box rendered in a much larger transparent frame is zero outside them,
// and the same inside as when the frame ends at the bounds.
TEST_F(Mattrim, OutputBoundsHoldTheSpread) {
    for (auto depth : testimg::kDepths) {
        Image box(20, 20, depth);
        box.x = 40, box.y = 40;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) testimg::SetPixel(box, x, y, {1, 1, 1, 1});
        }
        Instance fx = Make(-4);
        const IntRect bounds = fx.output_bounds(box, {});
        EXPECT_LT(bounds.left, 40);
        EXPECT_GT(bounds.right, 60);
        EXPECT_EQ(bounds.left + bounds.right, 100);  // the same on both sides
        Image frame(100, 100, depth);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                testimg::SetPixel(frame, 40 + x, 40 + y, testimg::GetPixel(box, x, y));
            }
        }
        Image spread = fx.render(frame, {});
        int outside = 0, inside = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                const bool in =
                    x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
                const double a = testimg::GetPixel(spread, x, y)[0];
                outside += !in && a != 0;
                inside += in && x < 40 && a != 0;
            }
        }
        EXPECT_EQ(outside, 0) << testimg::DepthName(depth);
        EXPECT_GT(inside, 0) << "the spread reaches beyond the box";
        Image tight(bounds.right - bounds.left, bounds.bottom - bounds.top, depth);
        tight.x = bounds.left, tight.y = bounds.top;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                testimg::SetPixel(tight, 40 - bounds.left + x, 40 - bounds.top + y,
                                  testimg::GetPixel(box, x, y));
            }
        }
        EXPECT_EQ(FirstDifference(spread, fx.render(tight, {})), "");
    }
}

// A red square and a blue one on transparent black: filled, every pixel under
// alpha 0 leans to the colour of the square nearer to it and takes it beside it;
// the squares themselves, and all alpha, stay as they were.
TEST(FillColour, NearestVisibleColourUnderZeroAlpha) {
    for (auto depth : testimg::kDepths) {
        SCOPED_TRACE(testimg::DepthName(depth));
        Image image(40, 16, depth);
        for (int y = 4; y < 12; ++y) {
            for (int x = 2; x < 10; ++x) testimg::SetPixel(image, x, y, {1, 1, 0, 0});
            for (int x = 30; x < 38; ++x) testimg::SetPixel(image, x, y, {0.5, 0, 0, 1});
        }
        Image filled = image;
        lumetra::FillColourUnderZeroAlpha(filled);
        int wrong = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 40; ++x) {
                const auto before = testimg::GetPixel(image, x, y);
                const auto after = testimg::GetPixel(filled, x, y);
                if (before[0] > 0) {
                    wrong += before != after;
                    continue;
                }
                const double red = after[1], blue = after[3];
                wrong += after[0] != 0 || after[2] != 0;
                if (x < 16) wrong += !(red > blue);
                if (x > 24) wrong += !(blue > red);
                if (x >= 10 && x < 12) wrong += !(red > 0.85);  // beside the red square
                if (x >= 28 && x < 30) wrong += !(blue > 0.85);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A layer kept from an earlier render (its fill, its proxy) renders as the one the
// render makes; one made for other options is refused.
TEST_F(Mattrim, AKeptLayerRendersAsTheLayerTheRenderMakes) {
    struct Case {
        RationalScale x, y;
        bool fill;
        std::optional<IntRect> region;
    };
    const Case cases[] = {
        {{1, 3}, {1, 3}, false, std::nullopt}, {{2, 5}, {3, 7}, false, IntRect{3, 2, 30, 20}},
        {{1, 1}, {1, 1}, true, std::nullopt},  {{1, 1}, {1, 1}, true, IntRect{10, 5, 60, 40}},
        {{1, 2}, {1, 2}, true, std::nullopt},
    };
    for (auto depth : testimg::kDepths) {
        Image layer = testimg::Pattern(83, 61, depth, 5);
        for (const Case& c : cases) {
            for (lumetra::Edge edge : {lumetra::Edge::Transparent, lumetra::Edge::Repeat}) {
                SCOPED_TRACE(testimg::DepthName(depth) + " at " + std::to_string(c.x.num) + "/" +
                             std::to_string(c.x.den) + (c.fill ? " filled" : "") +
                             (c.region ? " region" : "") +
                             (edge == lumetra::Edge::Repeat ? " repeat" : ""));
                Instance fx = Make(-6);
                RenderOptions o;
                o.downsample_x = c.x;
                o.downsample_y = c.y;
                o.fill_colour = c.fill;
                o.region = c.region;
                o.edge = edge;
                const Image made = fx.render(layer, o);
                const Image kept = lumetra::MakeLayer(layer, o);
                o.layer = &kept;
                EXPECT_EQ(FirstDifference(made, fx.render(layer, o)), "");
                EXPECT_EQ(FirstDifference(made, fx.render(layer, o)), "") << "used twice";
            }
        }
    }
    Instance fx = Make(3);
    RenderOptions half;
    half.downsample_x = half.downsample_y = {1, 2};
    const Image kept = lumetra::MakeLayer(testimg::Pattern(40, 30, Depth::Eight), half);
    RenderOptions third;
    third.downsample_x = third.downsample_y = {1, 3};
    third.layer = &kept;
    EXPECT_THROW(fx.render(testimg::Pattern(40, 30, Depth::Eight), third), lumetra::Error);
    EXPECT_EQ(lumetra::MakeLayer(kept, {}).width(), 0) << "nothing to make at full size";
}

// One instance rendering one frame again and again, its reach and region changing
// as a slider and a pan change them, reuses the images of the render before (their
// memory, maybe larger, their pixels stale): every render equals a fresh instance's.
TEST_F(Mattrim, RendersAfterOthersEqualFreshOnes) {
    struct Step {
        double choke;
        std::optional<IntRect> region;
        lumetra::Edge edge;
    };
    const Step steps[] = {
        {10, IntRect{20, 10, 70, 50}, lumetra::Edge::Repeat},
        {2, IntRect{20, 10, 70, 50}, lumetra::Edge::Repeat},
        {-30, IntRect{0, 0, 40, 30}, lumetra::Edge::Repeat},
        {-1, IntRect{5, 5, 90, 70}, lumetra::Edge::Transparent},
        {25, std::nullopt, lumetra::Edge::Repeat},
        {-4, IntRect{30, 20, 31, 21}, lumetra::Edge::Repeat},
        {4, std::nullopt, lumetra::Edge::Transparent},
    };
    for (auto depth : testimg::kDepths) {
        Image layer = testimg::Pattern(96, 72, depth, 11);
        Instance again = Make(0);
        for (const Step& step : steps) {
            SCOPED_TRACE(testimg::DepthName(depth) + " choke " + std::to_string(step.choke));
            RenderOptions o;
            o.region = step.region;
            o.edge = step.edge;
            again.set_constant(PARAM_CHOKE, step.choke);
            EXPECT_EQ(FirstDifference(Make(step.choke).render(layer, o), again.render(layer, o)),
                      "");
        }
    }
}

TEST(Image, ReshapedWithinItsMemory) {
    Image image(40, 30, Depth::Float, 3);
    const size_t bytes = image.allocated_bytes();
    EXPECT_TRUE(image.reshape(50, 20, Depth::Eight));
    EXPECT_EQ(image.width(), 50);
    EXPECT_EQ(image.height(), 20);
    EXPECT_EQ(image.depth(), Depth::Eight);
    EXPECT_EQ(image.margin(), 0);
    EXPECT_EQ(image.row_bytes() % 64, 0);
    EXPECT_EQ(image.allocated_bytes(), bytes);
    EXPECT_FALSE(image.reshape(400, 300, Depth::Float));
    EXPECT_EQ(image.width(), 50) << "unchanged";
    EXPECT_TRUE(image.reshape(40, 30, Depth::Float)) << "back to what it was made";
}

// A spread of a square with black under alpha 0 makes a black ring; filled first,
// the ring carries the square's colour. Only the colour changes, never the matte.
TEST_F(Mattrim, FillColourGivesTheSpreadTheObjectsColour) {
    for (auto depth : testimg::kDepths) {
        SCOPED_TRACE(testimg::DepthName(depth));
        Image image(32, 32, depth);
        for (int y = 10; y < 22; ++y) {
            for (int x = 10; x < 22; ++x) testimg::SetPixel(image, x, y, {1, 0.2, 0.6, 1});
        }
        Instance fx = Make(-4);
        RenderOptions fill;
        fill.fill_colour = true;
        Image plain = fx.render(image, {});
        Image filled = fx.render(image, fill);
        int ring = 0, black = 0, coloured = 0, alpha_differs = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const auto p = testimg::GetPixel(plain, x, y);
                const auto f = testimg::GetPixel(filled, x, y);
                alpha_differs += p[0] != f[0];
                if (p[0] == 0 || (x >= 10 && x < 22 && y >= 10 && y < 22)) continue;
                ++ring;
                black += p[1] == 0 && p[2] == 0 && p[3] == 0;
                coloured += std::fabs(f[1] - 0.2) < 0.01 && std::fabs(f[2] - 0.6) < 0.01 &&
                            std::fabs(f[3] - 1) < 0.01;
            }
        }
        EXPECT_GT(ring, 0);
        EXPECT_EQ(black, ring);
        EXPECT_EQ(coloured, ring);
        EXPECT_EQ(alpha_differs, 0);
    }
}
