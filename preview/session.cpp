// mattrim preview: the files named on the command line, the effect, and the
// renders the page asks for.
#include "preview/session.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "common/errors.h"
#include "common/numbers.h"
#include "host/codes.h"
#include "imagefile/frame_window.h"
#include "imagefile/pixel_convert.h"
#include "lumetra/frames/proxy.h"
#include "lumetra/frames/rects.h"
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
    session.source = ReadImage(PathOf(session.pattern, frame), std::nullopt, InputLimits{});
    session.loaded_frame = frame;
}

void CheckRegion(const IntRect& region, const IntRect& frame) {
    if (region.left < frame.left || region.top < frame.top || region.right > frame.right ||
        region.bottom > frame.bottom) {
        BadQuery("region", "must lie within the frame (" + std::to_string(frame.left) + "," +
                               std::to_string(frame.top) + " to " + std::to_string(frame.right) +
                               "," + std::to_string(frame.bottom) + ")");
    }
}

bool FullSize(const ScreenRequest& request) {
    return uint32_t(request.downsample_x.num) == request.downsample_x.den &&
           uint32_t(request.downsample_y.num) == request.downsample_y.den;
}

// The input at the request's size and place, as the effect receives it.
lumetra::Image BeforePicture(const PreviewSession& session, const ScreenRequest& request,
                             const IntRect& frame) {
    const lumetra::Image& input = session.source.pixels;
    const bool full = FullSize(request);
    if (full && !request.region) return input;
    const lumetra::Image proxy =
        full ? input : lumetra::ShrinkLayer(input, request.downsample_x, request.downsample_y, 0);
    return Reframed(proxy, request.region.value_or(frame));
}

// As the render command writes a final frame at full size: a pixel whose alpha the
// render left as it was keeps the input's pixel, every channel.
void KeepUnchanged(const lumetra::Image& input, lumetra::Image& picture) {
    const IntRect overlap = lumetra::Intersect(BoundsOf(input), BoundsOf(picture));
    if (lumetra::IsEmpty(overlap)) return;
    const std::vector<uint8_t> same = SameAlpha(picture, input, overlap);
    const size_t bpp = lumetra::BytesPerPixel(input.depth());
    const int width = overlap.right - overlap.left;
    for (int y = overlap.top; y < overlap.bottom; ++y) {
        for (int x = overlap.left; x < overlap.right; ++x) {
            if (!same[size_t(y - overlap.top) * width + (x - overlap.left)]) continue;
            std::memcpy(picture.row(y - picture.y) + size_t(x - picture.x) * bpp,
                        input.row(y - input.y) + size_t(x - input.x) * bpp, bpp);
        }
    }
}

// As the render command renders and writes the frame: its edge, the fill, the
// grown window, the pixels it leaves alone.
lumetra::Image AfterPicture(PreviewSession& session, const ScreenRequest& request) {
    session.effect.set_constant(PARAM_VIEW, request.view);
    ApplyChoke(session.effect, request.choke);
    lumetra::RenderOptions options;
    options.frame = request.frame;
    options.edge = request.edge;
    options.fill_colour = request.fill_colour;
    lumetra::Image grown;
    const lumetra::Image& input = GrownInput(session.effect, session.source, options, grown);
    options.downsample_x = request.downsample_x;
    options.downsample_y = request.downsample_y;
    options.region = request.region;
    lumetra::Image picture = session.effect.render(input, options);
    if (request.view == VIEW_FINAL_OUTPUT && FullSize(request)) {
        KeepUnchanged(session.source.pixels, picture);
    }
    return picture;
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

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += char(c);
        }
    }
    return json + "\"";
}

}  // namespace

ScreenRequest ParseScreenRequest(const std::multimap<std::string, std::string>& query) {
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
    if (const std::string* frame = text("frame")) {
        const auto number = ParseInt(*frame);
        if (!number) BadQuery("frame", "expected a whole frame number");
        request.frame = *number;
    }
    if (const std::string* choke = text("choke")) request.choke_text = *choke;
    request.choke = ParseChoke(request.choke_text);
    if (const std::string* view = text("view")) request.view_text = *view;
    request.view = ParseView(request.view_text);
    if (const std::string* fill = text("fill")) {
        if (*fill != "1") BadQuery("fill", "expected 1");
        request.fill_colour = true;
    }
    if (const std::string* edge = text("edge")) {
        request.edge_text = *edge;
        request.edge = ParseEdge(*edge);
    }
    if (const std::string* downsample = text("downsample")) {
        std::tie(request.downsample_x, request.downsample_y) = ParseDownsample(*downsample);
    }
    if (const std::string* region = text("region")) request.region = ParseRegion(*region);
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
    session->effect.set_pixel_limit(kDefaultMaxPixels);
    LoadFrame(*session, session->frames.front());
    return session;
}

std::string SessionInfo(const PreviewSession& session) {
    const lumetra::Image& image = session.source.pixels;
    const auto& params = session.effect.params();
    const lumetra::ParamInfo& choke = lumetra::DeclaredParam(params, PARAM_CHOKE);
    const lumetra::ParamInfo& view = lumetra::DeclaredParam(params, PARAM_VIEW);
    const FrameRange range = session.args.frames.value_or(FrameRange{});
    std::string views;
    for (const std::string& name : view.choices) {
        views += Join({views.empty() ? "" : ",", JsonString(name)});
    }
    return Join({"{\"input\":",
                 JsonString(session.args.input),
                 ",\"width\":",
                 std::to_string(image.width()),
                 ",\"height\":",
                 std::to_string(image.height()),
                 ",\"x\":",
                 std::to_string(image.x),
                 ",\"y\":",
                 std::to_string(image.y),
                 ",\"frames\":{\"first\":",
                 std::to_string(range.first),
                 ",\"last\":",
                 std::to_string(range.last),
                 ",\"step\":",
                 std::to_string(range.step),
                 "}",
                 ",\"choke\":{\"name\":",
                 JsonString(choke.name),
                 ",\"min\":",
                 FormatReal(choke.valid_min),
                 ",\"max\":",
                 FormatReal(choke.valid_max),
                 ",\"slider_min\":",
                 FormatReal(choke.slider_min),
                 ",\"slider_max\":",
                 FormatReal(choke.slider_max),
                 ",\"default\":",
                 FormatReal(choke.slider_default),
                 ",\"precision\":",
                 std::to_string(choke.precision),
                 "}",
                 ",\"view\":{\"name\":",
                 JsonString(view.name),
                 ",\"choices\":[",
                 views,
                 "]}}"});
}

ScreenPicture RenderScreen(PreviewSession& session, const ScreenRequest& request) {
    if (!std::binary_search(session.frames.begin(), session.frames.end(), request.frame)) {
        BadQuery("frame", std::to_string(request.frame) + " is not a previewed frame");
    }
    lumetra::Image picture;
    {
        std::lock_guard lock(session.busy);
        if (session.stopping) throw PreviewStopping();
        LoadFrame(session, request.frame);
        const IntRect frame =
            lumetra::ProxyBounds(session.source.pixels, request.downsample_x, request.downsample_y);
        if (request.region) CheckRegion(*request.region, frame);
        picture = request.before ? BeforePicture(session, request, frame)
                                 : AfterPicture(session, request);
    }
    return {request.rgba ? Rgba8(picture) : EncodePng8(picture), BoundsOf(picture),
            RenderCommandLine(session.args, request)};
}

std::string RenderCommandLine(const PreviewArgs& args, const ScreenRequest& request) {
    const std::string name = std::filesystem::path(args.input).filename().string();
    std::string line =
        Join({ShellWord(args.program), " render ", ShellWord(args.input), " -o ",
              ShellWord(Join({"choked-", name})), " --choke ", ShellWord(request.choke_text)});
    if (request.view != VIEW_FINAL_OUTPUT) line += Join({" --view ", ShellWord(request.view_text)});
    if (request.fill_colour) line += " --fill-colour";
    if (request.edge != kDefaultEdge) line += Join({" --edge ", ShellWord(request.edge_text)});
    if (args.frames) line += Join({" --frames ", FramesText(*args.frames)});
    if (args.plugin_given) line += Join({" --plugin ", ShellWord(args.plugin)});
    return line;
}
