// mattrim render: images and frame sequences through the effect. Everything that
// can be checked before the first frame is: the patterns, the output format, every
// input frame, and that no output would overwrite an input.
#include "cli/render_command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "cli/errors.h"
#include "cli/file_identity.h"
#include "cli/frame_window.h"
#include "cli/image_io.h"
#include "cli/progress.h"
#include "cli/sequence.h"

namespace {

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

void RenderFrame(const RenderArgs& args, lumetra::Instance& effect, const FrameJob& job,
                 bool& noted_opaque) {
    SourceImage source = ReadImage(job.input, args.depth, args.max_pixels);
    if (!source.had_alpha() && !noted_opaque) {
        std::fprintf(stderr, "mattrim: note: %s has no alpha; taken as fully opaque\n",
                     job.input.c_str());
        noted_opaque = true;
    }
    CheckRegion(args, source.pixels);

    lumetra::RenderOptions options;
    options.frame = job.frame;
    options.fps = args.fps;
    options.edge = args.edge;
    options.fill_colour = args.fill_colour;
    RenderedFrame frame;
    frame.source = &source;
    frame.input = &source.pixels;
    lumetra::Image grown;
    try {
        // The data window grows by the effect's reach, within the picture.
        frame.input = &GrownInput(effect, source, options, grown);
        options.downsample_x = args.downsample_x;
        options.downsample_y = args.downsample_y;
        options.region = args.region;
        frame.result = effect.render(*frame.input, options);
    } catch (const lumetra::Error& e) {
        throw Failure(job.input + ": " + e.what());
    }
    frame.keep_unchanged = args.view == VIEW_FINAL_OUTPUT;
    frame.downsample_x = args.downsample_x;
    frame.downsample_y = args.downsample_y;
    frame.region = args.region.has_value();
    WriteImage(job.output, frame);
}

}  // namespace

int RunRender(const RenderArgs& args) {
    const std::vector<FrameJob> jobs = PlanFrames(args);
    const OutputFormat format = OutputFormatOf(jobs.front().output);
    CheckFiles(jobs);
    if (!format.alpha) {
        std::fprintf(stderr, "mattrim: note: %s holds no alpha; only the color is written\n",
                     format.name.c_str());
    }

    lumetra::Instance effect(lumetra::Plugin::load(args.plugin));
    effect.set_threads(args.threads);
    effect.set_pixel_limit(args.max_pixels);
    effect.set_constant(PARAM_VIEW, args.view);
    ApplyChoke(effect, args.choke);

    Progress progress = StartProgress(int(jobs.size()), !args.quiet && jobs.size() > 1);
    bool noted_opaque = false;
    try {
        for (const FrameJob& job : jobs) {
            RenderFrame(args, effect, job, noted_opaque);
            FrameDone(progress, job.frame);
        }
    } catch (...) {
        EndProgress(progress);
        throw;
    }
    EndProgress(progress);
    return kExitOk;
}
