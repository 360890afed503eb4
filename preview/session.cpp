// mattrim preview: the files named on the command line, the effect, and the
// renders the page asks for.
#include "preview/session.h"

#include <algorithm>
#include <filesystem>

#include "common/errors.h"
#include "common/json.h"
#include "common/numbers.h"
#include "frame/frame_render.h"
#include "frame/frame_window.h"
#include "frame/render_options.h"
#include "frame/settings_text.h"
#include "host/codes.h"
#include "host/rect.h"
#include "imagefile/frame_facts.h"
#include "output/file_identity.h"
#include "preview/picture.h"

namespace {

constexpr const char* kQueryKeys[] = {"frame",      "choke",  "view",   "fill", "edge",
                                      "downsample", "region", "before", "as"};

[[noreturn]] void BadQuery(std::string_view key, std::string_view why) {
    throw UsageError(Join({key, ": ", why}));
}

// Every frame of the range, or frame 0 for a still named without one.
std::vector<int32_t> PreviewFrames(const PreviewArgs& args, const FramePattern& pattern) {
    if (pattern.numbered && !args.frames) {
        throw UsageError("--frames: needed to preview a frame pattern");
    }
    return args.frames ? FramesOf(*args.frames) : std::vector{0};
}

void CheckInputs(const PreviewSession& session) {
    for (int32_t frame : session.frames) {
        const std::string path = PathOf(session.pattern, frame);
        if (!IdentityOf(path)) {
            throw Failure(
                path + ": no such file" +
                (session.pattern.numbered ? " (frame " + std::to_string(frame) + ")" : ""));
        }
    }
}

void LoadFrame(PreviewSession& session, int32_t frame) {
    if (session.loaded_frame == frame) return;
    session.loaded_frame = -1;
    session.source = ReadImage(PathOf(session.pattern, frame), session.args.settings.depth,
                               session.args.limits, session.use);
    session.loaded_frame = frame;
}

// The input at the request's size and place, as the effect receives it.
lumetra::Image BeforePicture(const PreviewSession& session, const FrameSettings& settings,
                             const IntRect& frame) {
    const lumetra::Image& input = session.source.pixels;
    const bool full = IsIdentity(settings.downsample_x, settings.downsample_y);
    if (full && !settings.region) return input;
    const lumetra::Image proxy =
        full ? input : lumetra::ShrinkLayer(input, settings.downsample_x, settings.downsample_y, 0);
    return Reframed(proxy, settings.region.value_or(frame));
}

// As the render command renders and writes the frame.
lumetra::Image AfterPicture(PreviewSession& session, const ScreenRequest& request) {
    ApplySettings(session.effect, request.settings);
    return RenderFrame(session.effect, request.settings, request.frame, session.source.pixels,
                       DisplayOf(session.source))
        .result;
}

// Quoted for a POSIX shell when it holds anything but the plain characters of paths.
std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyz"
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                            "_-+%@,./:") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string FramesText(const FrameRange& range) {
    std::string text = std::to_string(range.first);
    if (range.last != range.first) text += Join({"-", std::to_string(range.last)});
    if (range.step != 1) text += Join({"x", std::to_string(range.step)});
    return text;
}

}  // namespace

ScreenRequest ParseScreenRequest(const std::multimap<std::string, std::string>& query,
                                 const FrameSettings& defaults) {
    for (const auto& entry : query) {
        const std::string& key = entry.first;  // not a binding: clang 14 cannot capture one
        if (std::none_of(std::begin(kQueryKeys), std::end(kQueryKeys),
                         [&](const char* known) { return key == known; })) {
            BadQuery(key, "not a setting of the preview");
        }
        if (query.count(key) > 1) BadQuery(key, "given more than once");
    }
    const auto text = [&](const char* key) -> const std::string* {
        const auto it = query.find(key);
        return it == query.end() ? nullptr : &it->second;
    };
    ScreenRequest request;
    FrameSettings& settings = request.settings;
    settings = defaults;
    request.choke_text = defaults.choke.text;
    if (const std::string* frame = text("frame")) {
        const auto number = ParseInt(*frame);
        if (!number) BadQuery("frame", "expected a whole frame number");
        request.frame = *number;
    }
    if (const std::string* choke = text("choke")) {
        request.choke_text = *choke;
        settings.choke = ParseChoke(*choke);
    }
    if (const std::string* view = text("view")) settings.view = ParseView(*view);
    if (const std::string* fill = text("fill")) {
        if (*fill != "1") BadQuery("fill", "expected 1");
        settings.fill_colour = true;
    }
    if (const std::string* edge = text("edge")) settings.edge = ParseEdge(*edge);
    if (const std::string* downsample = text("downsample")) {
        std::tie(settings.downsample_x, settings.downsample_y) = ParseDownsample(*downsample);
    }
    if (const std::string* region = text("region")) settings.region = ParseRegion(*region);
    if (const std::string* before = text("before")) {
        if (*before != "1") BadQuery("before", "expected 1");
        request.before = true;
    }
    if (const std::string* as = text("as")) {
        if (*as != "png" && *as != "rgba") BadQuery("as", "expected png or rgba");
        request.rgba = *as == "rgba";
    }
    return request;
}

std::unique_ptr<PreviewSession> OpenSession(const PreviewArgs& args) {
    const FramePattern pattern = ParsePattern(args.input, "IN");
    std::vector<int32_t> frames = PreviewFrames(args, pattern);
    std::unique_ptr<PreviewSession> session(new PreviewSession{
        args, pattern, std::move(frames), lumetra::Instance(lumetra::Plugin::load(args.plugin))});
    CheckInputs(*session);
    lumetra::Instance& effect = session->effect;
    effect.set_pixel_limit(args.limits.max_pixels);
    ApplySettings(effect, args.settings);
    const std::string first = PathOf(pattern, session->frames.front());
    session->use = UseFor(effect, args.settings, ReadFacts(first, args.settings.depth, args.limits),
                          session->frames);
    LoadFrame(*session, session->frames.front());
    return session;
}

std::string SessionInfo(const PreviewSession& session) {
    const lumetra::Image& image = session.source.pixels;
    const auto& params = session.effect.params();
    const lumetra::ParamInfo& choke = lumetra::DeclaredParam(params, PARAM_CHOKE);
    const lumetra::ParamInfo& view = lumetra::DeclaredParam(params, PARAM_VIEW);
    const FrameRange range = session.args.frames.value_or(FrameRange{});
    std::vector<std::string> views;
    for (const std::string& name : view.choices) views.push_back(JsonString(name));
    return JsonObject({
        {"input", JsonString(session.args.input)},
        {"width", std::to_string(image.width())},
        {"height", std::to_string(image.height())},
        {"x", std::to_string(image.x)},
        {"y", std::to_string(image.y)},
        {"frames", JsonObject({{"first", std::to_string(range.first)},
                               {"last", std::to_string(range.last)},
                               {"step", std::to_string(range.step)}})},
        {"choke", JsonObject({{"name", JsonString(choke.name)},
                              {"min", JsonNumber(choke.valid_min)},
                              {"max", JsonNumber(choke.valid_max)},
                              {"slider_min", JsonNumber(choke.slider_min)},
                              {"slider_max", JsonNumber(choke.slider_max)},
                              {"default", JsonNumber(choke.slider_default)},
                              {"precision", std::to_string(choke.precision)}})},
        {"view", JsonObject({{"name", JsonString(view.name)}, {"choices", JsonArray(views)}})},
    });
}

ScreenPicture RenderScreen(PreviewSession& session, const ScreenRequest& request) {
    if (!std::binary_search(session.frames.begin(), session.frames.end(), request.frame)) {
        BadQuery("frame", std::to_string(request.frame) + " is not a previewed frame");
    }
    const FrameSettings& settings = request.settings;
    lumetra::Image picture;
    {
        std::lock_guard lock(session.busy);
        LoadFrame(session, request.frame);
        const IntRect frame = lumetra::ProxyBounds(session.source.pixels, settings.downsample_x,
                                                   settings.downsample_y);
        CheckRegion(settings, session.source.pixels.bounds());
        picture = request.before ? BeforePicture(session, settings, frame)
                                 : AfterPicture(session, request);
    }
    return {request.rgba ? Rgba8(picture) : EncodePng8(picture), picture.bounds(),
            RenderCommandLine(session.args, request)};
}

std::string RenderCommandLine(const PreviewArgs& args, const ScreenRequest& request) {
    const std::string name = std::filesystem::path(args.input).filename().string();
    std::string line =
        Join({ShellWord(args.program), " render ", ShellWord(args.input), " -o ",
              ShellWord(Join({"choked-", name})), " --choke ", ShellWord(request.choke_text)});
    const FrameSettings& settings = request.settings;
    if (settings.view != VIEW_FINAL_OUTPUT) line += Join({" --view ", ViewText(settings.view)});
    if (settings.fill_colour) line += " --fill-colour";
    if (settings.edge != FrameSettings{}.edge) line += Join({" --edge ", EdgeText(settings.edge)});
    if (args.frames) line += Join({" --frames ", FramesText(*args.frames)});
    if (args.plugin_given) line += Join({" --plugin ", ShellWord(args.plugin)});
    return line;
}
