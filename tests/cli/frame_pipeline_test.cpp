// Frames in flight, with stages that only record what happens to them: the order of
// renders and commits, what a failure anywhere in a run leaves, and that the frames
// in flight stay within their count and their bytes.
#include "sequence/frame_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Stage { None, Open, Read, Render, Write };

struct Fault : std::runtime_error {
    explicit Fault(size_t i) : std::runtime_error("frame " + std::to_string(i)), frame(i) {}
    size_t frame;
};

// A run of recording stages. Frames take a little time in each stage, varied by
// frame, so later frames often finish their writes before earlier ones.
struct Recorder {
    size_t count = 0;
    Stage failing_stage = Stage::None;
    std::vector<size_t> failing;  // frames whose failing_stage throws
    std::vector<FrameBytes> bytes;

    std::mutex mutex;
    std::vector<size_t> renders, commits, done;
    std::vector<size_t> dropped;  // frames whose commit() threw
    std::thread::id render_thread;
    bool rendered_elsewhere = false;
    int64_t held = 0, most_held = 0;
    int in_flight = 0, most_in_flight = 0;
    bool large_frame_shared = false;  // a frame over the budget was in flight beside another
    int64_t budget = 0;

    void Pause(size_t i, int step) {
        std::this_thread::sleep_for(std::chrono::microseconds(200 * ((i * 7 + step) % 5)));
    }
    void MaybeFail(size_t i, Stage stage) {
        if (stage == failing_stage &&
            std::find(failing.begin(), failing.end(), i) != failing.end()) {
            throw Fault(i);
        }
    }
    // Frames over the whole budget count as large.
    void Hold(size_t i, int64_t delta, int frames) {
        std::lock_guard lock(mutex);
        const bool large = bytes[i].while_rendering + bytes[i].until_written > budget;
        held += delta;
        in_flight += frames;
        if (large) large_in_flight += frames;
        most_held = std::max(most_held, held);
        most_in_flight = std::max(most_in_flight, in_flight);
        if (large_in_flight > 0 && in_flight > 1) large_frame_shared = true;
    }
    int large_in_flight = 0;

    FrameStages Stages() {
        FrameStages stages;
        stages.open = [this](size_t i) {
            Pause(i, 0);
            MaybeFail(i, Stage::Open);
            return bytes[i];
        };
        stages.read = [this](size_t i) {
            Hold(i, bytes[i].until_written, 1);
            Pause(i, 1);
            MaybeFail(i, Stage::Read);
        };
        stages.render = [this](size_t i) {
            {
                std::lock_guard lock(mutex);
                renders.push_back(i);
                if (std::this_thread::get_id() != render_thread) rendered_elsewhere = true;
            }
            Hold(i, bytes[i].while_rendering, 0);
            Pause(i, 3);
            Hold(i, -bytes[i].while_rendering, 0);
            MaybeFail(i, Stage::Render);
        };
        stages.write = [this](size_t i, const std::function<void()>& commit) {
            Pause(i, 2);
            MaybeFail(i, Stage::Write);
            Hold(i, -bytes[i].until_written, -1);
            try {
                commit();
            } catch (...) {
                std::lock_guard lock(mutex);
                dropped.push_back(i);
                throw;
            }
            std::lock_guard lock(mutex);
            commits.push_back(i);
        };
        stages.done = [this](size_t i) { done.push_back(i); };
        return stages;
    }

    // The failure RunFrames passed on, or none.
    std::optional<size_t> Run(FrameLimits limits) {
        if (bytes.empty()) bytes.assign(count, FrameBytes{10, 10});
        budget = limits.memory;
        render_thread = std::this_thread::get_id();
        try {
            RunFrames(count, Stages(), limits);
        } catch (const Fault& fault) {
            return fault.frame;
        }
        return std::nullopt;
    }
};

std::vector<size_t> Upto(size_t n) {
    std::vector<size_t> frames(n);
    for (size_t i = 0; i < n; ++i) frames[i] = i;
    return frames;
}

TEST(FramePipeline, RendersOnTheCallingThreadAndCommitsInFrameOrder) {
    for (int in_flight : {1, 3, 8, 64}) {
        Recorder run;
        run.count = 40;
        EXPECT_EQ(run.Run({in_flight, 1 << 20}), std::nullopt);
        EXPECT_EQ(run.renders, Upto(40)) << in_flight;
        EXPECT_EQ(run.commits, Upto(40)) << in_flight;
        EXPECT_EQ(run.done, Upto(40)) << in_flight;
        EXPECT_FALSE(run.rendered_elsewhere);
        EXPECT_LE(run.most_in_flight, in_flight);
        EXPECT_EQ(run.held, 0);
    }
}

TEST(FramePipeline, SeveralFramesAreInFlightAtOnce) {
    Recorder run;
    run.count = 40;
    run.Run({8, 1 << 20});
    EXPECT_GT(run.most_in_flight, 1);
}

// Wherever a frame fails, the run ends as one frame after another would: the
// frames before it are committed, none after it, and its failure is reported.
struct FailureCase {
    Stage stage;
    std::vector<size_t> failing;
    size_t reported;
};

class FramePipelineFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FramePipelineFailure, CommitsExactlyTheFramesBefore) {
    const FailureCase& c = GetParam();
    for (int in_flight : {1, 6}) {
        Recorder run;
        run.count = 30;
        run.failing_stage = c.stage;
        run.failing = c.failing;
        EXPECT_EQ(run.Run({in_flight, 1 << 20}), c.reported);
        EXPECT_EQ(run.commits, Upto(c.reported)) << in_flight;
        EXPECT_EQ(run.done, Upto(c.reported)) << in_flight;
        for (size_t i : run.dropped) EXPECT_GT(i, c.reported);
        // Renders stop at the failed frame unless only its write failed.
        EXPECT_EQ(std::vector(run.renders.begin(),
                              run.renders.begin() + std::min(run.renders.size(), c.reported + 1)),
                  Upto(std::min(run.renders.size(), c.reported + 1)));
        if (c.stage != Stage::Write) {
            EXPECT_EQ(run.renders.size(), c.reported + (c.stage == Stage::Render ? 1 : 0));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, FramePipelineFailure,
    ::testing::Values(FailureCase{Stage::Open, {12}, 12}, FailureCase{Stage::Read, {12}, 12},
                      FailureCase{Stage::Render, {12}, 12}, FailureCase{Stage::Write, {12}, 12},
                      FailureCase{Stage::Read, {0}, 0}, FailureCase{Stage::Write, {29}, 29},
                      // A later frame failing too, maybe first in time, is not what is reported.
                      FailureCase{Stage::Read, {14, 12}, 12},
                      FailureCase{Stage::Write, {13, 12}, 12}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(FramePipeline, BytesInFlightStayWithinTheBudget) {
    Recorder run;
    run.count = 40;
    run.bytes.assign(40, FrameBytes{30, 20});
    // Room for six frames: renders run one at a time, so only one frame's 30 bytes
    // of rendering are held beside the others' 20.
    EXPECT_EQ(run.Run({16, 150}), std::nullopt);
    EXPECT_LE(run.most_held, 150);
    EXPECT_GT(run.most_in_flight, 3);
    EXPECT_EQ(run.commits, Upto(40));
}

TEST(FramePipeline, AFrameOverTheBudgetRunsAlone) {
    Recorder run;
    run.count = 20;
    run.bytes.assign(20, FrameBytes{30, 20});
    run.bytes[7] = run.bytes[13] = FrameBytes{300, 200};
    EXPECT_EQ(run.Run({16, 150}), std::nullopt);
    EXPECT_FALSE(run.large_frame_shared);
    EXPECT_EQ(run.commits, Upto(20));
}

}  // namespace
