// Sequences rendered with frames in flight, end to end: the same files as one frame
// after another, a failing frame in the middle, Ctrl-C, and --max-memory.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/cli/run_command.h"
#include "tests/cli/test_images.h"

namespace {

std::string Numbered(const std::string& stem, int frame, const std::string& extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%04d.%s", stem.c_str(), frame, extension.c_str());
    return name;
}

class Sequence : public FolderTest {
protected:
    // Frames 1 to count of in.####.EXT, each its own picture.
    void WriteFrames(int count, int width, int height, const std::string& extension,
                     OIIO::TypeDesc format) {
        for (int f = 1; f <= count; ++f) {
            const Pixels pixels = LevelGrid(width, height, 16 + f, extension == "exr");
            WriteFile(Path(Numbered("in", f, extension)), pixels, format);
        }
    }
    // Frames 1 to count of in.####.png, all one soft-edged disc: quick to write and read.
    void CopyDisc(int count, int width, int height) {
        Pixels disc{width, height, 4, std::vector<float>(size_t(width) * height * 4)};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const float r = std::hypot(x - width / 2.0f, y - height / 2.0f) / height;
                const float rgba[4] = {0.9f, 0.5f, float(x) / width,
                                       std::clamp(8 * (0.4f - r), 0.0f, 1.0f)};
                std::copy(rgba, rgba + 4, &disc.at(x, y, 0));
            }
        }
        WriteFile(Path(Numbered("in", 1, "png")), disc, OIIO::TypeDesc::UINT8);
        for (int f = 2; f <= count; ++f) {
            std::filesystem::copy_file(Path(Numbered("in", 1, "png")),
                                       Path(Numbered("in", f, "png")));
        }
    }
    std::vector<std::string> Expected(int outputs, int inputs, const std::string& extension) {
        std::vector<std::string> names;
        for (int f = 1; f <= inputs; ++f) names.push_back(Numbered("in", f, extension));
        for (int f = 1; f <= outputs; ++f) names.push_back(Numbered("out", f, extension));
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct Format {
    const char* extension;
    OIIO::TypeDesc type;
};

class SequenceFormats : public Sequence, public ::testing::WithParamInterface<Format> {};

TEST_P(SequenceFormats, InFlightWritesWhatOneFrameAfterAnotherWrites) {
    const Format& f = GetParam();
    WriteFrames(16, 61, 37, f.extension, f.type);
    std::filesystem::create_directory(Path("one"));
    std::filesystem::create_directory(Path("many"));
    const std::string in = std::string("in.####.") + f.extension;
    const std::string out = std::string("/out.%04d.") + f.extension;
    const std::vector<std::string> common{"render", in, "--frames", "1-16", "--choke", "-6@1,8@16"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    ASSERT_EQ(RunMattrim(folder(), with({"-o", "one" + out, "--threads", "1"})).status, 0);
    ASSERT_EQ(RunMattrim(folder(), with({"-o", "many" + out, "--threads", "8"})).status, 0);
    for (int frame = 1; frame <= 16; ++frame) {
        const std::string name = Numbered("out", frame, f.extension);
        const FileContents one = ReadFile(Path("one/" + name)),
                           many = ReadFile(Path("many/" + name));
        EXPECT_EQ(many.layout.format, one.layout.format) << name;
        EXPECT_EQ(MaxDifference(one.pixels, many.pixels), 0.0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SequenceFormats,
                         ::testing::Values(Format{"png", OIIO::TypeDesc::UINT8},
                                           Format{"exr", OIIO::TypeDesc::HALF}),
                         [](const auto& info) { return std::string(info.param.extension); });

// A frame that fails in the middle of a run: the frames before it are written,
// none after it, no temporary is left, and the message names the frame's file.
struct MiddleFailure {
    const char* name;
    void (*spoil)(const std::string& path);
    std::vector<std::string> extra;
};

void Truncate(const std::string& path) { std::ofstream(path) << "\x89PNG\r\n"; }
void Enlarge(const std::string& path) {
    WriteFile(path, LevelGrid(80, 60, 9, false), OIIO::TypeDesc::UINT8);
}

class SequenceFailures : public Sequence, public ::testing::WithParamInterface<MiddleFailure> {};

TEST_P(SequenceFailures, LeaveTheFramesBeforeAndNothingElse) {
    const MiddleFailure& c = GetParam();
    WriteFrames(20, 48, 32, "png", OIIO::TypeDesc::UINT8);
    c.spoil(Path("in.0009.png"));
    std::vector<std::string> args{"render",   "in.%04d.png", "-o",      "out.%04d.png",
                                  "--frames", "1-20",        "--choke", "3"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    for (int attempt = 0; attempt < 3; ++attempt) {
        const CommandResult r = RunMattrim(folder(), args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("in.0009.png"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(Files(), Expected(8, 20, "png"));
        for (int f = 1; f <= 8; ++f) std::filesystem::remove(Path(Numbered("out", f, "png")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frame9, SequenceFailures,
    ::testing::Values(MiddleFailure{"truncated", Truncate, {}},
                      MiddleFailure{"over_the_pixel_limit", Enlarge, {"--max-pixels", "2000"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C with several frames in flight: the run ends by the signal, every output
// that is there is whole, they are the first frames without a gap, and no
// temporary is left.
TEST_F(Sequence, InterruptLeavesTheFirstFramesWholeAndNoTemporary) {
    constexpr int kFrames = 60;
    CopyDisc(kFrames, 1024, 1024);
    const RunningCommand run =
        StartMattrim(folder(), {"render", "in.%04d.png", "-o", "out.%04d.png", "--frames", "1-60",
                                "--choke", "4", "--threads", "4", "--quiet"});
    ASSERT_GT(run.pid, 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Exists("out.0001.png") && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(run.pid, SIGINT);
    const CommandResult r = Finish(run);
    ASSERT_EQ(r.status, 128 + SIGINT) << "the run ended before the signal: " << r.err;

    int written = 0;
    while (Exists(Numbered("out", written + 1, "png"))) ++written;
    EXPECT_GE(written, 1);
    EXPECT_LT(written, kFrames);
    EXPECT_EQ(Files(), Expected(written, kFrames, "png"));
    for (int f = 1; f <= written; ++f) {
        const FileContents out = ReadFile(Path(Numbered("out", f, "png")));
        EXPECT_EQ(out.pixels.width, 1024);
        EXPECT_EQ(out.pixels.height, 1024);
    }
}

// --max-memory bounds what the frames in flight hold together: a run within a
// budget peaks no higher than a run within a budget room for one frame only (80
// MiB; the command counts 57 MiB for one of these frames) plus that budget.
TEST_F(Sequence, MaxMemoryBoundsTheFramesInFlight) {
    CopyDisc(24, 2048, 1024);
    auto peak_kb = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"render",   "in.%04d.png", "-o",      "out.%04d.png",
                                      "--frames", "1-24",        "--choke", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CommandResult r = RunMattrim(folder(), args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.max_resident_kb;
    };
    const long one_at_a_time = peak_kb({"--threads", "16", "--max-memory", "80M"});
    const long budget_kb = 100 * 1024;
    const long bounded = peak_kb({"--threads", "16", "--max-memory", "100M"});
    const long unbounded = peak_kb({"--threads", "16", "--max-memory", "4G"});
    EXPECT_LE(bounded, one_at_a_time + budget_kb);
    EXPECT_GT(unbounded, bounded) << "16 frames in flight hold more than the budget's two";
}

}  // namespace
