// mattrim render --plan: what a render of these arguments would do, as JSON.
#include "cli/render_plan.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/info_command.h"
#include "cli/render_checks.h"
#include "common/errors.h"
#include "common/json.h"
#include "frame/frame_render.h"
#include "frame/render_options.h"
#include "frame/settings_json.h"
#include "host/rect.h"
#include "imagefile/frame_facts.h"

const char* const kPlanHelp =
    "render nothing: print as JSON the frames, their paths and sizes and the verdict of "
    "render's checks, {\"version\", \"settings\", \"frames\": [{\"frame\", \"input\", "
    "\"output\", \"input_path\", \"output_path\", \"width\", \"height\"}], \"ok\"} and, "
    "where a check fails, \"error\" (render's line) and \"status\" (its exit status)";

namespace {

namespace fs = std::filesystem;

// Where the system takes `path` to: the longest part that exists resolved, links
// followed, the rest as given.
fs::path Resolved(const fs::path& path) {
    // The overloads taking an error code don't throw, so a path the system can't resolve falls
    // back to its absolute form, tidied as text with no links followed, and the plan can still be
    // printed.
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

// Resolved, with each folder resolved once: a range of a million frames shares a
// folder or two.
class PathResolver {
public:
    // The output's folder resolved, its name as given.
    std::string output(const std::string& path) {
        // Where out is a link to /data/r, "out/o.0001.exr" gives "/data/r/o.0001.exr". A link in
        // the last name itself is not followed.
        const fs::path p(path);
        return (folder(p.parent_path()) / p.filename()).string();
    }
    // The input with every link followed, itself too.
    std::string input(const std::string& path) {
        std::error_code error;
        // symlink_status looks at the name itself and not at its target, so only inputs that are
        // links pay for a full resolve. Others, and names that can't be examined, take the cached
        // folder.
        if (fs::is_symlink(fs::symlink_status(path, error))) return Resolved(path).string();
        return output(path);
    }

private:
    // The reference stays valid as more folders are added, because a std::map never moves its
    // elements.
    const fs::path& folder(const fs::path& name) {
        // A bare file name has an empty parent path, which stands for the current folder.
        const std::string key = name.empty() ? "." : name.string();
        auto found = folders_.find(key);
        if (found == folders_.end()) found = folders_.emplace(key, Resolved(key)).first;
        return found->second;
    }
    std::map<std::string, fs::path> folders_;
};

// Check fills this in as it goes, so after a throw it still holds all that was found before the
// failure, and PlanJson prints that much.
struct Plan {
    std::vector<FrameJob> jobs;
    std::vector<FrameFacts> facts;  // of the first frames, as far as they were checked
    std::optional<std::string> effect;
};

// Render's checks in render's order, then each frame's header. Throws what render
// would throw.
void Check(const RenderArgs& args, Plan& plan) {
    plan.jobs = JobsOf(args);
    // Called for what it throws; the format it returns isn't needed here.
    CheckedFormat(args, plan.jobs);
    CheckFiles(plan.jobs);
    const auto plugin = lumetra::Plugin::load(args.plugin);
    // Stored before LoadEffect, so the plan still names the effect's version when loading the
    // effect with these arguments fails.
    plan.effect = EffectLine(*plugin);
    lumetra::Instance effect = LoadEffect(args, plugin);
    const std::optional<lumetra::Depth> depth = args.settings.depth;
    const FrameUse use =
        UseFor(effect, args.settings, ReadFacts(plan.jobs.front().input, depth, args.limits),
               FrameNumbers(plan.jobs));
    for (const FrameJob& job : plan.jobs) {
        const FrameFacts facts = CheckedFacts(job.input, depth, args.limits, use);
        CheckRegion(args.settings, facts.data);
        // Added in job order, so facts[i] belongs to jobs[i]. A throw in this loop leaves facts
        // shorter than jobs.
        plan.facts.push_back(facts);
    }
}

// Null facts mean the frame was not checked; width and height are then left out, not written as
// zero.
std::string FrameJson(const FrameJob& job, const FrameFacts* facts, PathResolver& paths) {
    JsonMembers members{{"frame", std::to_string(job.frame)},
                        {"input", JsonString(job.input)},
                        {"output", JsonString(job.output)},
                        {"input_path", JsonString(paths.input(job.input))},
                        {"output_path", JsonString(paths.output(job.output))}};
    if (facts) {
        members.push_back({"width", std::to_string(Width(facts->data))});
        members.push_back({"height", std::to_string(Height(facts->data))});
    }
    return JsonObject(members);
}

std::string PlanJson(const RenderArgs& args, const Plan& plan, const JsonMembers& verdict) {
    JsonMembers settings = SettingsMembers(args.settings);
    settings.push_back(
        {"compression", args.compression.empty() ? "null" : JsonString(args.compression)});
    settings.push_back({"effect", JsonString(Resolved(args.plugin).string())});
    std::vector<std::string> frames;
    PathResolver paths;
    for (size_t i = 0; i < plan.jobs.size(); ++i) {
        // If the fourth of ten frames fails its check, facts holds three entries: the first three
        // frames get sizes and the other seven only their names and paths.
        frames.push_back(
            FrameJson(plan.jobs[i], i < plan.facts.size() ? &plan.facts[i] : nullptr, paths));
    }
    const std::string version =
        JsonObject({{"mattrim", JsonString(MATTRIM_VERSION)},
                    {"effect", plan.effect ? JsonString(*plan.effect) : "null"}});
    JsonMembers members{
        {"version", version}, {"settings", JsonObject(settings)}, {"frames", JsonArray(frames)}};
    members.insert(members.end(), verdict.begin(), verdict.end());
    return JsonObject(members);
}

}  // namespace

int PrintPlan(const RenderArgs& args) {
    Plan plan;
    JsonMembers verdict{{"ok", "true"}};
    // Replaces the whole verdict, so "ok": true never stands beside an error.
    const auto failed = [&](const std::string& why, int status) {
        verdict = {{"ok", "false"},
                   {"error", JsonString(ErrorLine(why))},
                   {"status", std::to_string(status)}};
    };
    try {
        // The handlers below go from the particular to the general: UsageError and bad_alloc both
        // derive from std::exception, and the last handler placed first would take them too,
        // losing the usage status and the plain memory message.
        Check(args, plan);
    } catch (const UsageError& e) {
        failed(e.what(), kExitUsage);
    } catch (const std::bad_alloc&) {
        failed("out of memory", kExitFailed);
    } catch (const std::exception& e) {
        failed(e.what(), kExitFailed);
    }
    // Outside the try, so a failure while building the text is not turned into a verdict but goes
    // to the caller.
    std::printf("%s\n", PlanJson(args, plan, verdict).c_str());
    return kExitOk;
}
