// mattrim preview: the files named on the command line, the effect, and the
// renders the page asks for. Requests carry settings in the render command's own
// argument forms, parsed by its own parsers, so the picture on the page and the
// render command shown under it cannot disagree.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/frame_cost.h"
#include "frame/settings.h"
#include "imagefile/read_image.h"
#include "lumetra/lumetra.h"
#include "preview/args.h"
#include "sequence/frame_patterns.h"

// What the page shows: the settings of a render and what only a screen needs.
struct ScreenRequest {
    int32_t frame = 0;
    std::string choke_text = "0";  // as --choke takes it, for the render command shown
    FrameSettings settings;
    bool before = false;  // the input itself, at the same size and place
    bool rgba = false;    // raw RGBA bytes for the page's canvas, no PNG to decode
};

// Query parameters frame, choke, view, fill=1, edge, downsample, region, before=1 and
// as=png|rgba, each at most once, over the settings `defaults` (the session's).
// Throws UsageError naming the parameter at fault.
ScreenRequest ParseScreenRequest(const std::multimap<std::string, std::string>& query,
                                 const FrameSettings& defaults = {});

struct PreviewSession {
    PreviewArgs args;
    FramePattern pattern;
    std::vector<int32_t> frames;  // frame 0 alone for a still without --frames
    lumetra::Instance effect;
    FrameUse use{};  // how a frame is read: as the render command reads it

    std::mutex busy{};  // the effect and the frame below
    int32_t loaded_frame = -1;
    SourceImage source{};
};

// Checks every input frame and reads the first under the limits, as the render
// command with the same settings would, so a bad file fails before the server
// starts. Throws UsageError or Failure.
std::unique_ptr<PreviewSession> OpenSession(const PreviewArgs& args);

// The frame's size and place, the frames, and the effect's own parameter ranges
// and view names, as JSON for the page.
std::string SessionInfo(const PreviewSession& session);

struct ScreenPicture {
    std::string bytes;    // PNG or RGBA, 8 bits, straight alpha
    IntRect place;        // in layer coordinates (proxy pixels when downsampled)
    std::string command;  // the mattrim render command for these settings
};

// Throws UsageError for a frame not previewed or a region off the frame.
ScreenPicture RenderScreen(PreviewSession& session, const ScreenRequest& request);

// The render command for the request's settings over every previewed frame; zoom
// and pan are the screen's, not the render's, and stay out of it.
std::string RenderCommandLine(const PreviewArgs& args, const ScreenRequest& request);
