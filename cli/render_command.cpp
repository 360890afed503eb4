// mattrim render: images and frame sequences through the effect, every check that
// needs no pixels made before the first frame (cli/render_checks.h).
#include "cli/render_command.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "cli/render_checks.h"
#include "cli/render_plan.h"
#include "common/errors.h"
#include "common/library_output.h"
#include "frame/frame_render.h"
#include "frame/render_options.h"
#include "host/codes.h"
#include "imagefile/frame_facts.h"
#include "imagefile/read_image.h"
#include "imagefile/write_image.h"
#include "output/atomic_output.h"
#include "sequence/frame_pipeline.h"
#include "sequence/progress.h"
#include "sequence/sequence_memory.h"

namespace {

// Each frame in flight has one temporary output at most.
constexpr int kMaxFramesInFlight = kMaxTemporaries / 2;

// A frame on its way: the file as read, the render of its first image, then of each
// image rendered alike.
struct FrameWork {
    SourceImage source;
    // pictures[0] belongs to source and pictures[i + 1] to source.alike[i]; Render fills the
    // vector in that order and ToWrite relies on it.
    std::vector<RenderedPicture> pictures;
};

// Appends to work.pictures, so it expects that vector empty and work.source already read. Only the
// call for the first image gets images from memory; the calls for the alike ones pass an empty
// argument.
void Render(const RenderArgs& args, lumetra::Instance& effect, const FrameJob& job, FrameWork& work,
            SequenceMemory& memory) {
    try {
        work.pictures.push_back(RenderFrame(effect, args.settings, job.frame, work.source.pixels,
                                            DisplayOf(work.source), ImagesForRender(memory),
                                            UnchangedBy::Writer));
        for (const SourceImage& alike : work.source.alike) {
            work.pictures.push_back(RenderFrame(effect, args.settings, job.frame, alike.pixels,
                                                DisplayOf(alike), {}, UnchangedBy::Writer));
        }
    } catch (const lumetra::Error& e) {
        // The effect's errors get the input's name put in front, so that a failure within a long
        // sequence says which file it was. Other exceptions pass through as they are.
        throw Failure(job.input + ": " + e.what());
    }
}

// An image on its way to its file, the unchanged rule applied from the file's own
// samples.
RenderedFrame ToWrite(const RenderArgs& args, const SourceImage& source, RenderedPicture& picture) {
    RenderedFrame frame;
    // A pointer, as is input below: source and picture must both stay alive and in place until the
    // frame is written.
    frame.source = &source;
    frame.input = &picture.given(source.pixels);
    // Moves the result out, so each picture can be made into a frame only once.
    frame.result = std::move(picture.result);
    frame.keep_unchanged = KeepsUnchanged(args.settings);
    frame.matte_view = args.settings.view == VIEW_MATTE;
    frame.downsample_x = args.settings.downsample_x;
    frame.downsample_y = args.settings.downsample_y;
    frame.region = args.settings.region.has_value();
    frame.compression = args.compression;
    return frame;
}

RenderedFrame ToWrite(const RenderArgs& args, FrameWork& work) {
    RenderedFrame frame = ToWrite(args, work.source, work.pictures.front());
    for (size_t i = 0; i < work.source.alike.size(); ++i) {
        frame.alike.push_back(ToWrite(args, work.source.alike[i], work.pictures[i + 1]));
    }
    return frame;
}

// Expects at least one job, since the first input's facts settle how every frame is read. The
// stages hold references to this function's locals, so none of them may run after it returns.
void RenderFrames(const RenderArgs& args, lumetra::Instance& effect,
                  const std::vector<FrameJob>& jobs, Progress& progress) {
    // hardware_concurrency may return 0 where the number is unknown, hence the floor of 1.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // With args.threads at 4, at most 4 frames are in flight; with 0, one per core.
    // kMaxFramesInFlight caps both.
    const int in_flight = std::min(args.threads > 0 ? args.threads : cores, kMaxFramesInFlight);
    SequenceMemory memory(jobs.size(), args.limits.max_memory);
    // Sized once and never grown, so element i stays in place while the stages work on other
    // frames.
    std::vector<FrameWork> work(jobs.size());
    std::atomic<bool> noted_opaque{false};
    // The input stays until the write: unchanged pixels are written back from it.
    const FrameUse use =
        UseFor(effect, args.settings,
               ReadFacts(jobs.front().input, args.settings.depth, args.limits), FrameNumbers(jobs));
    FrameStages stages;
    stages.open = [&](size_t i) {
        return FileCost(jobs[i].input, args.settings.depth, args.limits, use);
    };
    stages.read = [&](size_t i) {
        BeforeRead(memory);
        work[i].source =
            ReadImage(jobs[i].input, args.settings.depth, args.limits, use, ImagesForRead(memory));
        AfterRead(memory);
        // The exchange runs only for an image without alpha, and only the first such call gets
        // false back, so a sequence prints one note however many of its frames lack alpha.
        if (!work[i].source.had_alpha() && !noted_opaque.exchange(true)) {
            Note(jobs[i].input + " has no alpha; taken as fully opaque");
        }
        // The region can be checked only here, once the read has given the image's bounds; each
        // alike image has bounds of its own.
        CheckRegion(args.settings, work[i].source.pixels.bounds());
        for (const SourceImage& alike : work[i].source.alike) {
            CheckRegion(args.settings, alike.pixels.bounds());
        }
    };
    stages.render = [&](size_t i) {
        BeforeRender(memory);
        Render(args, effect, jobs[i], work[i], memory);
        AfterRender(memory);
    };
    stages.write = [&](size_t i, const std::function<void()>& commit) {
        // Taking the work out of the vector frees the frame's images when this stage ends, not at
        // the end of the sequence. It has to come before ToWrite, whose frame points into done.
        FrameWork done = std::move(work[i]);
        RenderedFrame frame = ToWrite(args, done);
        WriteImage(jobs[i].output, frame, commit);
        // Only after WriteImage has returned may the buffers go back to memory, since the frame it
        // writes from points at these pixels.
        Recycle(memory, std::move(done.source.pixels));
        Recycle(memory, std::move(frame.result));
    };
    stages.done = [&](size_t i) { FrameDone(progress, jobs[i].frame); };
    RunFrames(jobs.size(), stages, {in_flight, InFlightBudget(memory)});
}

}  // namespace

int RunRender(const RenderArgs& args) {
    if (args.plan) return PrintPlan(args);
    // Check in cli/render_plan.cpp makes these calls in the same order. Keep the two alike, or
    // --plan could report a different error from the one render stops at.
    const std::vector<FrameJob> jobs = JobsOf(args);
    const OutputFormat format = CheckedFormat(args, jobs);
    CheckFiles(jobs);
    if (!format.alpha) Note(format.name + " holds no alpha; only the color is written");

    lumetra::Instance effect = LoadEffect(args, lumetra::Plugin::load(args.plugin));
    effect.set_threads(args.threads);
    // With 0, OpenImageIO keeps its own defaults.
    if (args.threads > 0) {
        // The decoders' and encoders' own pools (OpenEXR's among them) too.
        OIIO::attribute("threads", args.threads);
        OIIO::attribute("exr_threads", args.threads);
    }

    // A single frame gets no progress display, nor does a quiet run.
    Progress progress = StartProgress(int(jobs.size()), !args.quiet && jobs.size() > 1);
    try {
        RenderFrames(args, effect, jobs, progress);
    } catch (...) {
        // The display is ended before the exception goes on, on this path as on the normal one
        // below.
        EndProgress(progress);
        throw;
    }
    EndProgress(progress);
    return kExitOk;
}
