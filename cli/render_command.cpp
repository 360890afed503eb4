// mattrim render: images and frame sequences through the effect. Everything that
// can be checked before the first frame is: the patterns, the output format, every
// input frame, and that no output would overwrite an input.
#include "cli/render_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/library_output.h"
#include "imagefile/compression.h"
#include "imagefile/frame_cost.h"
#include "imagefile/frame_window.h"
#include "imagefile/output_format.h"
#include "imagefile/read_image.h"
#include "imagefile/write_image.h"
#include "output/atomic_output.h"
#include "output/file_identity.h"
#include "sequence/frame_patterns.h"
#include "sequence/frame_pipeline.h"
#include "sequence/progress.h"
#include "sequence/sequence_memory.h"

namespace {

// Each frame in flight has one temporary output at most.
constexpr int kMaxFramesInFlight = kMaxTemporaries / 2;

struct FrameJob {
    int32_t frame = 0;
    std::string input;
    std::string output;
};

// Without --frames a single image renders at frame 0; with it, every frame of the
// range, and only a pattern can give each frame its own OUT.
std::vector<FrameJob> PlanFrames(const RenderArgs& args) {
    // Without --frames, a file of IN's literal name is that file (50%done.png), and
    // OUT follows IN: a pattern only when IN is one.
    FramePattern in = ParsePattern(args.input, "IN");
    if (in.numbered && !args.frames && IdentityOf(args.input)) in = LiteralPath(args.input);
    FramePattern out = ParsePattern(args.output, "-o");
    if (out.numbered && !args.frames && !in.numbered) out = LiteralPath(args.output);
    if (in.numbered && !out.numbered) {
        throw UsageError("-o '" + args.output + "': IN is a frame pattern, so OUT must be one");
    }
    if ((in.numbered || out.numbered) && !args.frames) {
        throw UsageError("--frames: needed to render a frame pattern");
    }
    const std::vector<int32_t> frames = args.frames ? FramesOf(*args.frames) : std::vector{0};
    if (frames.size() > 1 && !out.numbered) {
        throw UsageError("-o '" + args.output + "': a range of frames needs an OUT pattern");
    }
    std::vector<FrameJob> jobs;
    for (int32_t frame : frames) jobs.push_back({frame, PathOf(in, frame), PathOf(out, frame)});
    return jobs;
}

// Every input exists, and no output names one of them under any spelling.
void CheckFiles(const std::vector<FrameJob>& jobs) {
    std::set<FileId> inputs;
    for (const FrameJob& job : jobs) {
        const auto id = IdentityOf(job.input);
        if (!id) {
            throw Failure(job.input + ": no such file" +
                          (jobs.size() > 1 ? " (frame " + std::to_string(job.frame) + ")" : ""));
        }
        inputs.insert(*id);
    }
    std::set<std::string> folders;
    for (const FrameJob& job : jobs) {
        const auto id = IdentityOf(job.output);
        if (id && inputs.count(*id)) {
            throw UsageError("-o '" + job.output + "': would overwrite an input");
        }
        CheckOutputPath(job.output);
        folders.insert(std::filesystem::path(job.output).parent_path().string());
    }
    for (const std::string& folder : folders) {
        const std::string where = folder.empty() ? "." : folder;
        std::error_code error;
        if (!std::filesystem::exists(where, error)) {
            throw Failure(jobs.front().output + ": the folder '" + where + "' does not exist");
        }
        if (!std::filesystem::is_directory(where, error)) {
            throw Failure(jobs.front().output + ": cannot write there, '" + where +
                          "' is not a folder");
        }
        if (access(where.c_str(), W_OK) != 0) {
            throw Failure(jobs.front().output + ": cannot write into '" + where +
                          "' (no permission)");
        }
    }
}

void CheckRegion(const RenderArgs& args, const lumetra::Image& image) {
    if (!args.region) return;
    const IntRect& r = *args.region;
    const IntRect f = lumetra::ProxyBounds(image, args.downsample_x, args.downsample_y);
    if (r.right <= f.left || r.left >= f.right || r.bottom <= f.top || r.top >= f.bottom) {
        throw UsageError("--region " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                         std::to_string(r.right) + "," + std::to_string(r.bottom) +
                         " lies wholly outside the frame (" + std::to_string(f.left) + "," +
                         std::to_string(f.top) + " to " + std::to_string(f.right) + "," +
                         std::to_string(f.bottom) + ")");
    }
}

// The render's options for one frame.
lumetra::RenderOptions OptionsOf(const RenderArgs& args, double frame) {
    lumetra::RenderOptions options;
    options.frame = frame;
    options.fps = args.fps;
    options.edge = args.edge;
    options.fill_colour = args.fill_colour;
    options.downsample_x = args.downsample_x;
    options.downsample_y = args.downsample_y;
    options.region = args.region;
    return options;
}

// The same frame at the input's size, whole: how far the effect reaches from it.
lumetra::RenderOptions AtInputSize(lumetra::RenderOptions options) {
    options.downsample_x = options.downsample_y = {1, 1};
    options.region.reset();
    return options;
}

// A whole frame at full size comes out at the input's size.
bool IsInputSized(const lumetra::RenderOptions& options) {
    return !options.region && options.downsample_x.num == int32_t(options.downsample_x.den) &&
           options.downsample_y.num == int32_t(options.downsample_y.den);
}

// The margin the frames' host images get (lumetra::Image): the effect's reach at
// every frame, where the repeat edge renders whole frames whose data window holds
// the picture, so it does not grow. Sized from the first frame; a frame it does not
// fit renders through the host's copies instead.
int MarginOf(const RenderArgs& args, lumetra::Instance& effect, const std::vector<FrameJob>& jobs) {
    if (args.edge != lumetra::Edge::Repeat || !IsInputSized(OptionsOf(args, 0))) return 0;
    const FrameHeader header = HeaderOf(jobs.front().input, args.depth, args.limits);
    const IntRect& d = header.data;
    const IntRect& p = header.display;
    if (p.left < d.left || p.top < d.top || p.right > d.right || p.bottom > d.bottom) return 0;
    int margin = 0;
    try {
        for (const FrameJob& job : jobs) {
            margin = std::max(margin, effect.reach(d, header.depth, OptionsOf(args, job.frame)));
        }
    } catch (const lumetra::Error&) {
        return 0;  // the frame is refused when it is read, in the frame's own words
    }
    return margin;
}

// A frame on its way: the file as read, the input grown to the effect's reach when
// it grows, the render.
struct FrameWork {
    SourceImage source;
    lumetra::Image grown;
    RenderedFrame frame;
};

// Frames in flight: as many as the threads, the memory and the temporaries allow.
FrameLimits LimitsOf(const RenderArgs& args) {
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return {std::min(args.threads > 0 ? args.threads : cores, kMaxFramesInFlight),
            args.max_memory > 0 ? args.max_memory : DefaultMaxMemory()};
}

void Render(const RenderArgs& args, lumetra::Instance& effect, const FrameJob& job, FrameWork& work,
            SequenceMemory& memory) {
    const lumetra::RenderOptions options = OptionsOf(args, job.frame);
    RenderedFrame& frame = work.frame;
    frame.source = &work.source;
    frame.input = &work.source.pixels;
    try {
        // The data window grows by the effect's reach, within the picture.
        frame.input = &GrownInput(effect, work.source, AtInputSize(options), work.grown);
        // Only an output of the input's size is sure to fit a kept image.
        if (IsInputSized(options)) {
            const lumetra::Image& in = *frame.input;
            frame.result = ImageForRender(memory, in.width(), in.height(), in.depth(), in.margin());
            effect.render_into(in, options, frame.result);
        } else {
            frame.result = effect.render(*frame.input, options);
        }
    } catch (const lumetra::Error& e) {
        throw Failure(job.input + ": " + e.what());
    }
    frame.keep_unchanged = args.view == VIEW_FINAL_OUTPUT;
    frame.downsample_x = args.downsample_x;
    frame.downsample_y = args.downsample_y;
    frame.region = args.region.has_value();
    frame.compression = args.compression;
}

void RenderFrames(const RenderArgs& args, lumetra::Instance& effect,
                  const std::vector<FrameJob>& jobs, Progress& progress) {
    const FrameLimits limits = LimitsOf(args);
    SequenceMemory memory(jobs.size(), limits.memory);
    std::vector<FrameWork> work(jobs.size());
    std::atomic<bool> noted_opaque{false};
    FrameStages stages;
    // The input stays until the write: unchanged pixels are written back from it.
    // The host's region render (the repeat edge, a region) copies the input grown
    // by the effect's reach and renders into a scratch of that size, unless the
    // images' margin holds the reach; the fill colour is a copy too.
    const int render_copies =
        (args.edge == lumetra::Edge::Repeat || args.region ? 2 : 0) + (args.fill_colour ? 1 : 0);
    const int margin = MarginOf(args, effect, jobs);
    stages.open = [&](size_t i) {
        return CostOfFrame(jobs[i].input, args.depth, args.limits, render_copies, margin);
    };
    stages.read = [&](size_t i) {
        BeforeRead(memory);
        work[i].source = ReadImage(jobs[i].input, args.depth, args.limits,
                                   [&](int width, int height, lumetra::Depth depth) {
                                       return ImageForRead(memory, width, height, depth, margin);
                                   });
        AfterRead(memory);
        if (!work[i].source.had_alpha() && !noted_opaque.exchange(true)) {
            Note(jobs[i].input + " has no alpha; taken as fully opaque");
        }
        CheckRegion(args, work[i].source.pixels);
    };
    stages.render = [&](size_t i) {
        BeforeRender(memory);
        Render(args, effect, jobs[i], work[i], memory);
        AfterRender(memory);
    };
    stages.write = [&](size_t i, const std::function<void()>& commit) {
        FrameWork done = std::move(work[i]);
        done.frame.source = &done.source;
        done.frame.input = done.grown.width() > 0 ? &done.grown : &done.source.pixels;
        WriteImage(jobs[i].output, done.frame, commit);
        Recycle(memory, std::move(done.source.pixels));
        Recycle(memory, std::move(done.frame.result));
    };
    stages.done = [&](size_t i) { FrameDone(progress, jobs[i].frame); };
    RunFrames(jobs.size(), stages, {limits.in_flight, InFlightBudget(memory)});
}

}  // namespace

int RunRender(const RenderArgs& args) {
    const std::vector<FrameJob> jobs = PlanFrames(args);
    const OutputFormat format = OutputFormatOf(jobs.front().output);
    if (!args.compression.empty()) CheckCompression(format.name, args.compression);
    CheckFiles(jobs);
    if (!format.alpha) {
        Note(format.name + " holds no alpha; only the color is written");
    }

    lumetra::Instance effect(lumetra::Plugin::load(args.plugin));
    effect.set_threads(args.threads);
    if (args.threads > 0) {
        // The decoders' and encoders' own pools (OpenEXR's among them) too.
        OIIO::attribute("threads", args.threads);
        OIIO::attribute("exr_threads", args.threads);
    }
    effect.set_pixel_limit(args.limits.max_pixels);
    effect.set_constant(PARAM_VIEW, args.view);
    ApplyChoke(effect, args.choke);

    Progress progress = StartProgress(int(jobs.size()), !args.quiet && jobs.size() > 1);
    try {
        RenderFrames(args, effect, jobs, progress);
    } catch (...) {
        EndProgress(progress);
        throw;
    }
    EndProgress(progress);
    return kExitOk;
}
