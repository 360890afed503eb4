// mattrim.so driven as a frei0r host drives it, compared with the same effect run
// directly through the stand-in host.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "host/codes.h"
#include "lumetra/lumetra.h"
#include "tests/frei0r/frei0r_api.h"

namespace {

// Odd sizes: frei0r rows are packed, the host's rows are padded.
constexpr int kWidth = 29;
constexpr int kHeight = 17;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

using Frame = std::vector<uint32_t>;

// A soft-edged disc over a colour ramp: a choke moves the edge, and the colours
// tell the channels apart. `scale` draws the same picture larger.
lumetra::Image Fixture(int scale = 1) {
    lumetra::Image image(kWidth * scale, kHeight * scale, lumetra::Depth::Eight);
    for (int y = 0; y < image.height(); ++y) {
        Pixel8* row = image.pixels<Pixel8>(y);
        for (int x = 0; x < image.width(); ++x) {
            double d = std::hypot(x + 0.5 - 14.5 * scale, y + 0.5 - 8.5 * scale) / scale;
            double coverage = std::clamp((6.5 - d) / 3.0, 0.0, 1.0);
            row[x] = {uint8_t(std::lround(coverage * 255)), uint8_t(x * 8 / scale),
                      uint8_t(y * 15 / scale), uint8_t(200 - x * 3 / scale)};
        }
    }
    return image;
}

// frei0r's RGBA8888: red, green, blue, alpha in memory order.
Frame ToFrame(const lumetra::Image& image) {
    const int width = image.width();
    Frame frame(size_t(width) * image.height());
    auto* bytes = reinterpret_cast<uint8_t*>(frame.data());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            const Pixel8& p = image.pixels<Pixel8>(y)[x];
            uint8_t* out = bytes + 4 * (size_t(y) * width + x);
            out[0] = p.red;
            out[1] = p.green;
            out[2] = p.blue;
            out[3] = p.alpha;
        }
    }
    return frame;
}

std::string Mismatch(const Frame& got, const Frame& want) {
    for (size_t i = 0; i < want.size(); ++i) {
        if (got[i] != want[i]) {
            return "first difference at x " + std::to_string(i % kWidth) + ", y " +
                   std::to_string(i / kWidth);
        }
    }
    return {};
}

class Bridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        api_ = OpenFrei0r(MATTRIM_FREI0R_SO, error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(api_.init(), 1);
        effect_ = lumetra::Plugin::load(MATTRIM_FREI0R_DIR "/Mattrim.lmx");
    }

    // The bridge's output for one set of frei0r values.
    static Frame ThroughBridge(const Frame& input, double choke, double view, double time = 0,
                               double fill = 0) {
        f0r_instance_t instance = api_.construct(kWidth, kHeight);
        EXPECT_NE(instance, nullptr);
        api_.set_param_value(instance, &choke, 0);
        api_.set_param_value(instance, &view, 1);
        api_.set_param_value(instance, &fill, 3);
        Frame output(kPixels);
        api_.update(instance, time, input.data(), output.data());
        api_.destruct(instance);
        return output;
    }

    // The effect's output through the host directly, at a Choke Matte given as a Fixed,
    // with the picture going on past the frame's edge.
    static Frame Direct(const lumetra::Image& input, Fixed choke, int32_t view, bool fill = false) {
        lumetra::Instance fx(effect_);
        fx.set_constant(PARAM_CHOKE, choke * kFixedToReal);
        fx.set_constant(PARAM_VIEW, view);
        lumetra::RenderOptions options;
        options.edge = lumetra::Edge::Repeat;
        options.fill_colour = fill;
        return ToFrame(fx.render(input, options));
    }

    static double ReadParam(f0r_instance_t instance, int index) {
        double value = -1;
        api_.get_param_value(instance, &value, index);
        return value;
    }

    static Frei0rApi api_;
    static std::shared_ptr<lumetra::Plugin> effect_;
};

Frei0rApi Bridge::api_;
std::shared_ptr<lumetra::Plugin> Bridge::effect_;

TEST_F(Bridge, DescribesAFilterWithTheEffectsNames) {
    f0r_plugin_info_t info{};
    api_.get_plugin_info(&info);
    EXPECT_STREQ(info.name, "Mattrim");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.num_params, 4);

    f0r_param_info_t choke{}, view{};
    api_.get_param_info(&choke, 0);
    api_.get_param_info(&view, 1);
    EXPECT_STREQ(choke.name, "Choke Matte");
    EXPECT_EQ(choke.type, F0R_PARAM_DOUBLE);
    EXPECT_NE(std::string(choke.explanation).find("(p - 0.5) x 20"), std::string::npos);
    EXPECT_STREQ(view.name, "Matte View");
    EXPECT_EQ(view.type, F0R_PARAM_BOOL);
    f0r_param_info_t picture{};
    api_.get_param_info(&picture, 2);
    EXPECT_STREQ(picture.name, "Picture Width");
    EXPECT_EQ(picture.type, F0R_PARAM_DOUBLE);
    f0r_param_info_t fill{};
    api_.get_param_info(&fill, 3);
    EXPECT_STREQ(fill.name, "Fill Colour");
    EXPECT_EQ(fill.type, F0R_PARAM_BOOL);
}

// frei0r values, and the Choke Matte (as a Fixed), View and colour fill the effect
// must see.
struct Case {
    double choke;
    double view;
    Fixed effect_choke;
    int32_t effect_view;
    double fill = 0;
    bool effect_fill = false;
};

TEST_F(Bridge, FramesMatchTheEffectRunDirectly) {
    const Case cases[] = {
        {0.5, 0, 0, VIEW_FINAL_OUTPUT},
        {0.75, 0, 5 << 16, VIEW_FINAL_OUTPUT},
        {0.2, 0, -6 << 16, VIEW_FINAL_OUTPUT},
        {0.61735, 0, 153813, VIEW_FINAL_OUTPUT},   // 2.347 x 65536 = 153812.992
        {0.38265, 0, -153813, VIEW_FINAL_OUTPUT},  // to the nearest, not toward zero
        {1.0, 1, 10 << 16, VIEW_MATTE},
        {0.3, 1, -4 << 16, VIEW_MATTE},
        {0.5, 0.7, 0, VIEW_MATTE},
        {0.2, 0, -6 << 16, VIEW_FINAL_OUTPUT, 1, true},
        {0.2, 0, -6 << 16, VIEW_FINAL_OUTPUT, 0.49, false},
        {-1.5, 0, -40 << 16, VIEW_FINAL_OUTPUT, 0.5, true},  // past the slider
    };
    lumetra::Image input = Fixture();
    Frame frame = ToFrame(input);
    for (const Case& c : cases) {
        SCOPED_TRACE("choke " + std::to_string(c.choke) + ", view " + std::to_string(c.view) +
                     ", fill " + std::to_string(c.fill));
        Frame want = Direct(input, c.effect_choke, c.effect_view, c.effect_fill);
        EXPECT_EQ(Mismatch(ThroughBridge(frame, c.choke, c.view, 0, c.fill), want), "");
    }
    // The comparison means something only if the effect changes the frame, and the
    // fill changes a spread.
    EXPECT_NE(Mismatch(Direct(input, 5 << 16, VIEW_FINAL_OUTPUT), frame), "");
    EXPECT_NE(Mismatch(Direct(input, -6 << 16, VIEW_FINAL_OUTPUT, true),
                       Direct(input, -6 << 16, VIEW_FINAL_OUTPUT)),
              "");
}

// A video frame is a whole picture: its border is no edge of the matte. An opaque
// frame stays opaque under the strongest choke, to the last pixel.
TEST_F(Bridge, ChokesNoBorderIntoAnOpaqueFrame) {
    Frame opaque(kPixels, 0xFF336699);  // alpha 255 in the last byte
    Frame got = ThroughBridge(opaque, 5.5, 0);
    EXPECT_EQ(Mismatch(got, opaque), "");
}

// The alpha of each pixel.
std::vector<int> Alphas(const Frame& frame) {
    std::vector<int> alphas;
    for (uint32_t pixel : frame) alphas.push_back(int(pixel >> 24));
    return alphas;
}

// Each 2 x 2 block of a frame `width` wide as one pixel, the mean of its alphas.
std::vector<int> HalveAlphas(const Frame& frame, int width) {
    std::vector<int> a = Alphas(frame), half;
    int height = int(frame.size()) / width;
    for (int y = 0; y + 1 < height; y += 2) {
        for (int x = 0; x + 1 < width; x += 2) {
            size_t i = size_t(y) * width + x;
            half.push_back((a[i] + a[i + 1] + a[i + width] + a[i + width + 1] + 2) / 4);
        }
    }
    return half;
}

int Distance(const std::vector<int>& a, const std::vector<int>& b) {
    int sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum;
}

// MLT's previews hand over the picture at half size. Told the picture's width, the
// bridge chokes the half-size frame as the picture at full size comes out, halved;
// not told, it chokes the frame as a picture of its own, which reaches twice as far.
TEST_F(Bridge, ChokesAPreviewAsThePictureAtFullSize) {
    constexpr double kChoke = 0.75;  // Choke Matte 5
    lumetra::Image picture = Fixture(2);
    Frame full(size_t(picture.width()) * picture.height());
    {
        f0r_instance_t instance = api_.construct(picture.width(), picture.height());
        double choke = kChoke;
        api_.set_param_value(instance, &choke, 0);
        Frame in = ToFrame(picture);
        api_.update(instance, 0, in.data(), full.data());
        api_.destruct(instance);
    }
    std::vector<int> want = HalveAlphas(full, picture.width());

    Frame preview = ToFrame(Fixture());
    auto through = [&](double picture_width) {
        f0r_instance_t instance = api_.construct(kWidth, kHeight);
        double choke = kChoke;
        api_.set_param_value(instance, &choke, 0);
        api_.set_param_value(instance, &picture_width, 2);
        Frame out(kPixels);
        api_.update(instance, 0, preview.data(), out.data());
        api_.destruct(instance);
        return Alphas(out);
    };
    int told = Distance(through(2 * kWidth), want);
    int untold = Distance(through(0), want);
    EXPECT_LT(told * 3, untold) << "told " << told << ", untold " << untold;
    // A picture width that is not a whole multiple of the frame's previews too.
    EXPECT_NE(through(1.5 * kWidth), through(0));
    // No wider than the frame, or a value that is no width: the frame is the picture.
    for (double none : {double(kWidth), 10.0, -5.0, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(Distance(through(none), want), untold) << none;
    }
}

// A picture whose enlargement would pass 64 megapixels is no preview's: the frame
// renders as a picture of its own, and no gigabyte is asked for.
TEST_F(Bridge, TakesNoHugePictureForAPreview) {
    constexpr unsigned kFrameWidth = 4096, kFrameHeight = 256;
    Frame stripes(size_t(kFrameWidth) * kFrameHeight);
    for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = (i % 8 < 4) ? 0xFF2080C0 : 0u;
    auto through = [&](double picture_width) {
        f0r_instance_t instance = api_.construct(kFrameWidth, kFrameHeight);
        double choke = 0.75;
        api_.set_param_value(instance, &choke, 0);
        api_.set_param_value(instance, &picture_width, 2);
        Frame out(stripes.size());
        api_.update(instance, 0, stripes.data(), out.data());
        api_.destruct(instance);
        return out;
    };
    Frame plain = through(0);
    EXPECT_EQ(through(16.0 * kFrameWidth), plain);  // 65536 x 4096
    EXPECT_NE(through(2.0 * kFrameWidth), plain);   // 8192 x 512 is a preview
}

TEST_F(Bridge, ReadsBackWhatTheEffectWasGiven) {
    f0r_instance_t instance = api_.construct(kWidth, kHeight);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ReadParam(instance, 0), 0.5);  // the effect's default, no choke
    EXPECT_EQ(ReadParam(instance, 1), 0.0);  // Final Output

    const struct {
        double set;
        double read;
    } chokes[] = {
        {0.75, 0.75},
        {0.61735, 0.5 + 153813 / 65536.0 / 20},           // to the nearest Fixed, 2.347
        {0.38265, 0.5 - 153813 / 65536.0 / 20},           // and not toward zero
        {-20, -4.5},                                      // clamped to the valid -100
        {1e300, 5.5},                                     // and +100
        {std::numeric_limits<double>::quiet_NaN(), 5.5},  // ignored
    };
    for (const auto& c : chokes) {
        double value = c.set;
        api_.set_param_value(instance, &value, 0);
        EXPECT_DOUBLE_EQ(ReadParam(instance, 0), c.read) << "set " << c.set;
    }
    for (double width : {1280.4, 0.0, -3.0, 1e9}) {
        api_.set_param_value(instance, &width, 2);
        EXPECT_EQ(ReadParam(instance, 2), width == 1280.4 ? 1280 : 0) << "set " << width;
    }
    EXPECT_EQ(ReadParam(instance, 3), 0.0);  // no fill unless asked, as before it existed
    for (int index : {1, 3}) {
        for (double on : {0.49, 0.5, 1.0, 0.0}) {
            api_.set_param_value(instance, &on, index);
            EXPECT_EQ(ReadParam(instance, index), on >= 0.5 ? 1.0 : 0.0)
                << "parameter " << index << " set " << on;
        }
    }
    api_.destruct(instance);
}

TEST_F(Bridge, RendersInPlaceAndAtAnyTime) {
    Frame input = ToFrame(Fixture());
    Frame want = ThroughBridge(input, 0.8, 0);
    for (double time : {-1.0, 40.0, 1e12, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(Mismatch(ThroughBridge(input, 0.8, 0, time), want), "") << "time " << time;
    }

    f0r_instance_t instance = api_.construct(kWidth, kHeight);
    double choke = 0.8, view = 0;
    api_.set_param_value(instance, &choke, 0);
    api_.set_param_value(instance, &view, 1);
    Frame frame = input;
    api_.update(instance, 0, frame.data(), frame.data());
    api_.destruct(instance);
    EXPECT_EQ(Mismatch(frame, want), "");
}

TEST_F(Bridge, WritesNothingPastTheFrame) {
    constexpr uint32_t kGuard = 0xDEADBEEF;
    Frame input = ToFrame(Fixture());
    Frame output(kPixels + 64, kGuard);
    f0r_instance_t instance = api_.construct(kWidth, kHeight);
    api_.update(instance, 0, input.data(), output.data());
    api_.destruct(instance);
    for (size_t i = kPixels; i < output.size(); ++i) ASSERT_EQ(output[i], kGuard) << i;
}

TEST_F(Bridge, IgnoresNullInstancesFramesAndValues) {
    double value = 0.25;
    Frame frame(kPixels, 0x12345678);
    api_.set_param_value(nullptr, &value, 0);
    api_.get_param_value(nullptr, &value, 0);
    EXPECT_EQ(value, 0.25);
    api_.update(nullptr, 0, frame.data(), frame.data());
    api_.destruct(nullptr);

    f0r_instance_t instance = api_.construct(kWidth, kHeight);
    api_.update(instance, 0, nullptr, frame.data());
    api_.update(instance, 0, frame.data(), nullptr);
    api_.set_param_value(instance, nullptr, 0);
    api_.get_param_value(instance, nullptr, 0);
    api_.set_param_value(instance, &value, 7);
    api_.get_param_value(instance, &value, 7);
    EXPECT_EQ(value, 0.25);
    api_.get_plugin_info(nullptr);
    api_.get_param_info(nullptr, 0);
    api_.destruct(instance);
    EXPECT_EQ(frame, Frame(kPixels, 0x12345678));
}

// frei0r lets different instances run at once; they share one loaded effect.
TEST_F(Bridge, InstancesRunAtTheSameTime) {
    constexpr int kThreads = 6;
    Frame input = ToFrame(Fixture());
    std::vector<Frame> want, got(kThreads);
    for (int t = 0; t < kThreads; ++t) want.push_back(ThroughBridge(input, 0.1 + 0.15 * t, t % 2));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 8; ++round) {
                got[t] = ThroughBridge(input, 0.1 + 0.15 * t, t % 2);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(Mismatch(got[t], want[t]), "") << "thread " << t;
}

// MLT breaks that rule when a filter's "threads" is set: one instance, many threads.
TEST_F(Bridge, OneInstanceSharedByThreadsGivesWholeFrames) {
    constexpr int kThreads = 4;
    std::vector<Frame> inputs, want;
    for (int t = 0; t < kThreads; ++t) {
        Frame frame = ToFrame(Fixture());
        std::rotate(frame.begin(), frame.begin() + 37 * t, frame.end());  // the disc moves
        inputs.push_back(frame);
        want.push_back(ThroughBridge(frame, 0.7, 0));
    }
    f0r_instance_t shared = api_.construct(kWidth, kHeight);
    double choke = 0.7;
    api_.set_param_value(shared, &choke, 0);
    std::vector<Frame> got(kThreads, Frame(kPixels));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                api_.update(shared, 0, inputs[t].data(), got[t].data());
                if (!Mismatch(got[t], want[t]).empty()) return;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    api_.destruct(shared);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(Mismatch(got[t], want[t]), "") << "thread " << t;
}

TEST_F(Bridge, RefusesAnEmptyFrame) {
    EXPECT_EQ(api_.construct(0, kHeight), nullptr);
    EXPECT_EQ(api_.construct(kWidth, 0), nullptr);
}

// Run by its own test entry, with MATTRIM_PLUGIN naming a file that is not there.
TEST(MissingEffect, ConstructFailsWithOneClearLine) {
    const char* missing = std::getenv("MATTRIM_PLUGIN");
    if (missing == nullptr || *missing == '\0') GTEST_SKIP() << "MATTRIM_PLUGIN is not set";
    std::string error;
    Frei0rApi api = OpenFrei0r(MATTRIM_FREI0R_SO, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(api.init(), 1);

    f0r_param_info_t choke{}, view{};
    api.get_param_info(&choke, 0);
    api.get_param_info(&view, 1);
    EXPECT_STREQ(choke.name, "Choke Matte");
    EXPECT_STREQ(view.name, "Matte View");

    ::testing::internal::CaptureStderr();
    f0r_instance_t first = api.construct(kWidth, kHeight);
    f0r_instance_t second = api.construct(kWidth, kHeight);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);

    EXPECT_EQ(said.rfind("mattrim frei0r: ", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    EXPECT_NE(said.find(missing), std::string::npos) << said;
    EXPECT_NE(said.find("MATTRIM_PLUGIN"), std::string::npos) << said;

    // Hosts go on calling with the null instance.
    double value = 0.9;
    Frame frame(kPixels, 7);
    api.set_param_value(first, &value, 0);
    api.get_param_value(first, &value, 0);
    api.update(first, 0, frame.data(), frame.data());
    api.destruct(first);
    api.deinit();
}

// Run by their own test entries with MATTRIM_THREADS set: the variable is read once.
int ThreadsOfThisProcess() {
    int count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Large enough that every pass of the host would split it across threads.
void RenderLargeFrames(Frei0rApi& api) {
    constexpr unsigned kSide = 1024;
    Frame frame(size_t(kSide) * kSide, 0x80402010);
    f0r_instance_t instance = api.construct(kSide, kSide);
    ASSERT_NE(instance, nullptr);
    double choke = 1;
    api.set_param_value(instance, &choke, 0);
    for (int round = 0; round < 3; ++round) api.update(instance, 0, frame.data(), frame.data());
    api.destruct(instance);
}

// The most threads the process held beyond those it had before, watched while it
// renders: workers may be pooled or joined after each pass.
int ExtraThreadsWhileRendering(Frei0rApi& api) {
    std::atomic<bool> done{false};
    std::atomic<int> peak{0};
    std::thread watcher([&] {
        while (!done) {
            peak = std::max(peak.load(), ThreadsOfThisProcess());
            std::this_thread::yield();
        }
    });
    while (peak == 0) std::this_thread::yield();
    int before = peak;
    RenderLargeFrames(api);
    done = true;
    watcher.join();
    return peak - before;
}

Frei0rApi OpenBridge() {
    std::string error;
    Frei0rApi api = OpenFrei0r(MATTRIM_FREI0R_SO, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(api.init(), 1);
    return api;
}

TEST(ThreadCap, OneThreadRendersOnTheHostsThreadAlone) {
    ASSERT_STREQ(std::getenv("MATTRIM_THREADS"), "1");
    Frei0rApi api = OpenBridge();
    EXPECT_EQ(ExtraThreadsWhileRendering(api), 0);
}

TEST(ThreadCap, NoCapUsesTheMachine) {
    ASSERT_EQ(std::getenv("MATTRIM_THREADS"), nullptr);
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread";
    Frei0rApi api = OpenBridge();
    EXPECT_GT(ExtraThreadsWhileRendering(api), 0);
}

TEST(ThreadCap, ABadValueIsReportedOnceAndIgnored) {
    const char* bad = std::getenv("MATTRIM_THREADS");
    ASSERT_NE(bad, nullptr);
    Frei0rApi api = OpenBridge();
    ::testing::internal::CaptureStderr();
    RenderLargeFrames(api);
    RenderLargeFrames(api);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, std::string("mattrim frei0r: MATTRIM_THREADS='") + bad +
                        "' is not a thread count from 0 to 4096; ignored\n");
}

}  // namespace
