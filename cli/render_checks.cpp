// What mattrim render checks before its first frame.
#include "cli/render_checks.h"

#include <unistd.h>

#include <filesystem>
#include <set>
#include <utility>

#include "common/errors.h"
#include "frame/render_options.h"
#include "imagefile/compression.h"
#include "output/atomic_output.h"
#include "output/file_identity.h"
#include "sequence/frame_patterns.h"

// Turns the render's arguments into a list of frame jobs and checks what can be checked before
// rendering. JobsOf comes first, since CheckedFormat and CheckFiles work on its list, and
// CheckedFormat reads the first job, so the list must not be empty. LoadEffect needs only the
// arguments and a loaded plug-in. Problems are thrown, so a later step can count on the earlier
// ones having passed.
std::vector<FrameJob> JobsOf(const RenderArgs& args) {
    // Without --frames, a file of IN's literal name is that file (50%done.png), and
    // OUT follows IN: a pattern only when IN is one.
    FramePattern in = ParsePattern(args.input, "IN");
    if (in.numbered && !args.frames && IdentityOf(args.input)) in = LiteralPath(args.input);
    FramePattern out = ParsePattern(args.output, "-o");
    if (out.numbered && !args.frames && !in.numbered) out = LiteralPath(args.output);
    // Tested after the literal-name cases above, so an IN that turned out to be a plain file does
    // not demand an OUT pattern.
    if (in.numbered && !out.numbered) {
        throw UsageError("-o '" + args.output + "': IN is a frame pattern, so OUT must be one");
    }
    if ((in.numbered || out.numbered) && !args.frames) {
        throw UsageError("--frames: needed to render a frame pattern");
    }
    const std::vector<int32_t> frames = args.frames ? FramesOf(*args.frames) : std::vector{0};
    // IN cannot be a pattern here, as that was refused above: this is one still image rendered
    // over several frames, which would all land in the same OUT.
    if (frames.size() > 1 && !out.numbered) {
        throw UsageError("-o '" + args.output + "': a range of frames needs an OUT pattern");
    }
    std::vector<FrameJob> jobs;
    for (int32_t frame : frames) jobs.push_back({frame, PathOf(in, frame), PathOf(out, frame)});
    return jobs;
}

std::vector<int32_t> FrameNumbers(const std::vector<FrameJob>& jobs) {
    std::vector<int32_t> frames;
    for (const FrameJob& job : jobs) frames.push_back(job.frame);
    return frames;
}

OutputFormat CheckedFormat(const RenderArgs& args, const std::vector<FrameJob>& jobs) {
    // The first output stands for the others, which come from the same -o text.
    const OutputFormat format = OutputFormatOf(jobs.front().output);
    if (args.settings.view == VIEW_FINAL_OUTPUT) CheckFinalView(format, jobs.front().output);
    if (!args.compression.empty()) CheckCompression(format.name, args.compression);
    return format;
}

void CheckFiles(const std::vector<FrameJob>& jobs) {
    // Inputs are all gathered before any output is compared, because one frame's output may be a
    // later frame's input: reading f1 and f2 while writing f2 and f3 must be refused at the first
    // job.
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
        // An output without an identity does not exist yet, so it cannot be one of the inputs,
        // which were all found above.
        if (id && inputs.count(*id)) {
            throw UsageError("-o '" + job.output + "': would overwrite an input");
        }
        CheckOutputPath(job.output);
        // A set, so a long sequence written to one folder has that folder checked once.
        folders.insert(std::filesystem::path(job.output).parent_path().string());
    }
    for (const std::string& folder : folders) {
        // A bare file name such as out.png has an empty parent path, which means the current
        // folder.
        const std::string where = folder.empty() ? "." : folder;
        std::error_code error;
        // The error_code overload does not throw, so a lookup that fails is reported here like a
        // missing folder.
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

lumetra::Instance LoadEffect(const RenderArgs& args, std::shared_ptr<lumetra::Plugin> plugin) {
    lumetra::Instance effect(std::move(plugin));
    effect.set_pixel_limit(args.limits.max_pixels);
    // If a setting is refused, the exception destroys the local instance, so a caller never
    // receives a partly configured one.
    ApplySettings(effect, args.settings);
    return effect;
}
