// What mattrim render checks before its first frame, in the order it checks it, for
// the render and for its plan (--plan) alike: the patterns and the frames, OUT's
// format and compression, every input present and no output overwriting one, the
// output folders, then the effect with the render's settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/args.h"
#include "imagefile/output_format.h"
#include "lumetra/lumetra.h"

struct FrameJob {
    int32_t frame = 0;
    std::string input;
    std::string output;
};

// Without --frames a single image renders at frame 0; with it, every frame of the
// range, and only a pattern can give each frame its own OUT. Throws UsageError.
std::vector<FrameJob> JobsOf(const RenderArgs& args);

std::vector<int32_t> FrameNumbers(const std::vector<FrameJob>& jobs);

// OUT's format, with --compression checked against it. Throws UsageError.
OutputFormat CheckedFormat(const RenderArgs& args, const std::vector<FrameJob>& jobs);

// Every input exists, no output names one of them under any spelling, and every
// output can be written where it is named. Throws UsageError or Failure.
void CheckFiles(const std::vector<FrameJob>& jobs);

// An instance of the effect `plugin` (loaded from --plugin), its parameters set from the settings
// and its pixel limit from the limits. Throws lumetra::Error, or UsageError for a choke outside its
// range.
lumetra::Instance LoadEffect(const RenderArgs& args, std::shared_ptr<lumetra::Plugin> plugin);
