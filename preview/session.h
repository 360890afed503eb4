// mattrim preview: the files named on the command line, the effect, and the
// renders the page asks for. Requests carry a frame's settings in the render
// command's own argument forms, parsed by its own parsers and rendered by the one
// frame render every command uses, so the picture on the page and the render
// command shown under it cannot disagree.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/frame_cost.h"
#include "frame/settings.h"
#include "lumetra/lumetra.h"
#include "preview/args.h"
#include "preview/display.h"
#include "preview/kept_frames.h"
#include "sequence/frame_patterns.h"

// How a picture is sent.
enum class PictureForm {
    Png,     // the render at 8 bits as the render command writes an 8-bit file
    Rgba,    // the same as raw R, G, B, A bytes
    Screen,  // as the page shows it, in the fewest bytes (ScreenPixels)
    Values,  // the render's samples as the render command would write them, as JSON
};

// What the page shows: a frame's settings, and what only a screen needs.
struct ScreenRequest {
    int32_t frame = 0;
    std::string choke_text = "0";  // as --choke takes it, for the render command shown
    FrameSettings settings;        // its downsample and region the screen's
    bool before = false;           // the input itself, at the same size and place
    PictureForm form = PictureForm::Png;
    uint64_t colour = 0;    // Screen: the colour the page holds, from an earlier answer
    DisplayChoice display;  // Screen: how a linear file's colour is shown
};

// The colours the page was sent, each with what it was made of, so a later picture
// of the same colour is sent as its alpha alone.
struct SentColour {
    uint64_t source = 0;  // the kept frame or layer the render took its colour from
    IntRect place;
    DisplayChoice display;
    bool operator==(const SentColour&) const = default;
};

struct SentColours {
    std::mutex busy;
    std::map<uint64_t, SentColour> sent;
    uint64_t last = 0;
};

// Results given back once sent, for the next render to land on memory already
// mapped: fresh pages cost a render at 4K more than its blur.
struct SpareResults {
    std::mutex busy;
    std::vector<lumetra::Image> idle;
};

struct PreviewSession {
    PreviewArgs args;
    FramePattern pattern;
    std::vector<int32_t> frames;  // frame 0 alone for a still without --frames
    lumetra::Instance effect;
    std::unique_ptr<Displays> displays;
    FrameUse use{};       // how a frame is read: as the render command reads it
    IntRect first;        // the first frame's data window, where the page starts
    bool linear = false;  // the first frame's samples are floating point: shown through a display

    std::atomic<bool> stopping{false};  // then no render is begun
    std::mutex busy{};                  // the effect and the kept frames
    KeptFrames kept;
    SentColours colours;
    SpareResults spare;
};

// Query parameters frame, choke, view, fill=1, edge, downsample, region, before=1,
// as=png|rgba|screen|values, and for the screen colour, display, display_view,
// exposure and gamma, each at most once, over the session's settings. The downsample
// and region are the screen's: without them, full size and whole. Throws UsageError
// naming the parameter at fault.
ScreenRequest ParseScreenRequest(const std::multimap<std::string, std::string>& query,
                                 const PreviewSession& session);

// Checks every input frame and reads the first under the limits, as the render
// command with the same settings would, so a bad file fails before the server
// starts. Reads the display config (display.h). Throws UsageError or Failure.
std::unique_ptr<PreviewSession> OpenSession(const PreviewArgs& args);

// The frame's size and place, the frames, the settings it started with, the
// effect's own parameter ranges and view names, and the displays, as JSON for the page.
std::string SessionInfo(const PreviewSession& session);

// A render asked for once the preview began to stop.
struct PreviewStopping : std::runtime_error {
    PreviewStopping() : std::runtime_error("the preview is stopping") {}
};

// What a Screen picture's bytes hold, a pixel after another, rows packed.
enum class ScreenPixels {
    Rgba,   // R, G, B, A
    Alpha,  // A alone: R, G, B are those of the colour the page holds
    Gray,   // one value for R, G and B; A full
};

struct ScreenPicture {
    std::string bytes;
    IntRect place;        // in layer coordinates (proxy pixels when downsampled)
    std::string command;  // the mattrim render command for these settings
    ScreenPixels pixels = ScreenPixels::Rgba;
    uint64_t colour = 0;  // Screen: the colour these bytes hold or stand on, for later answers
};

// Throws UsageError for a frame not previewed or a region off the frame, Failure
// for a frame that cannot be read, and PreviewStopping once the session stops.
ScreenPicture RenderScreen(PreviewSession& session, const ScreenRequest& request);
