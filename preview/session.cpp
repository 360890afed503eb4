// mattrim preview: the files named on the command line, the effect, and the
// renders the page asks for.
#include "preview/session.h"

#include <algorithm>
#include <cmath>

#include "common/errors.h"
#include "common/json.h"
#include "common/numbers.h"
#include "frame/frame_render.h"
#include "frame/frame_window.h"
#include "frame/pixel_convert.h"
#include "frame/render_options.h"
#include "frame/settings_json.h"
#include "frame/settings_text.h"
#include "host/codes.h"
#include "host/rect.h"
#include "imagefile/frame_facts.h"
#include "imagefile/read_image.h"
#include "output/file_identity.h"
#include "preview/command_line.h"
#include "preview/picture.h"

namespace {

// ParseScreenRequest refuses a key absent from this list before it reads any value, so a new
// parameter needs an entry here as well as the code that reads it.
constexpr const char* kQueryKeys[] = {"frame",      "choke",        "view",     "fill", "edge",
                                      "downsample", "region",       "before",   "as",   "colour",
                                      "display",    "display_view", "exposure", "gamma"};
// In the order of PictureForm: the index of the match is cast to the enum, so "screen" at index 2
// becomes PictureForm::Screen. Reordering one without the other sends the wrong form.
constexpr const char* kForms[] = {"png", "rgba", "screen", "values"};
// Colours the page may hold: two pictures a tab, a few tabs.
constexpr size_t kSentColours = 64;

// Puts the parameter's name first, as in "fill: expected 1". The server's exception handler
// answers a UsageError with status 400 and this text.
[[noreturn]] void BadQuery(std::string_view key, std::string_view why) {
    throw UsageError(Join({key, ": ", why}));
}

// Every frame of the range, or frame 0 for a still named without one.
std::vector<int32_t> PreviewFrames(const PreviewArgs& args, const FramePattern& pattern) {
    // A numbered pattern names no file until a frame number is put in it, so without a range there
    // is nothing to open.
    if (pattern.numbered && !args.frames) {
        throw UsageError("--frames: needed to preview a frame pattern");
    }
    return args.frames ? FramesOf(*args.frames) : std::vector{0};
}

// Looks up each file without reading its pixels, so a gap in the middle of a long sequence is
// reported at the start and not when the page first asks for that frame.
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

// Hands FrameOf the way to read the file, with the depth, limits and use of the session.
// session.use must therefore be set before the first call, and once requests are served the caller
// must hold session.busy, which guards the kept frames.
KeptFrame& KeptFrameOf(PreviewSession& session, int32_t frame) {
    const std::string path = PathOf(session.pattern, frame);
    return FrameOf(session.kept, frame, path, [&] {
        return ReadImage(path, session.args.settings.depth, session.args.limits, session.use);
    });
}

// Floating point samples hold linear light; integer ones are shown as they are.
bool IsLinear(const OIIO::ImageSpec& header) {
    const auto floating = [](OIIO::TypeDesc t) { return t.is_floating_point(); };
    // channelformats is empty when all channels share one format, and any_of is then false,
    // leaving the overall format to decide. With mixed formats, one floating point channel is
    // enough.
    return floating(header.format) ||
           std::any_of(header.channelformats.begin(), header.channelformats.end(), floating);
}

// A picture, and where its colour came from when the page may keep that colour.
struct Rendered {
    lumetra::Image picture;
    uint64_t colour_source = 0;  // the kept frame or layer; 0: none to keep
    // Set by RenderScreen after either picture is made; BeforePicture and AfterPicture leave it
    // alone.
    bool linear = false;
};

// The input at the request's size and place, as the effect receives it.
lumetra::Image BeforePicture(PreviewSession& session, KeptFrame& frame,
                             const FrameSettings& settings) {
    // Only the zoom is filled in, since the effect does not run here. AfterPicture asks LayerOf
    // with the options of its render, so both views draw on the same kept layers.
    lumetra::RenderOptions proxy;
    proxy.downsample_x = settings.downsample_x;
    proxy.downsample_y = settings.downsample_y;
    const KeptLayer* layer = LayerOf(session.kept, frame, proxy);
    // No layer means the frame's own pixels serve as they are.
    const lumetra::Image& input = layer ? layer->image : frame.source.pixels;
    return settings.region ? Reframed(input, *settings.region) : input;
}

// Idle results kept: the picture and its before, at one zoom.
constexpr size_t kSpareResults = 2;

// The returned function holds a reference to the spares, so it must not outlive the session.
// RenderFrame calls it when it needs an image to write to.
NewImage SpareResult(SpareResults& spare) {
    return [&spare](int width, int height, lumetra::Depth depth, int margin) {
        std::lock_guard lock(spare.busy);
        // A result with a margin skips the spares, as the loop condition fails at once, and gets
        // new memory below.
        for (auto it = spare.idle.begin(); margin == 0 && it != spare.idle.end(); ++it) {
            if (it->reshape(width, height, depth)) {
                lumetra::Image image = std::move(*it);
                // Erasing invalidates the iterator, so the image is moved out first and the loop
                // is left straight after.
                spare.idle.erase(it);
                return image;
            }
        }
        return lumetra::Image(width, height, depth, margin);
    };
}

void GiveBack(SpareResults& spare, lumetra::Image image) {
    std::lock_guard lock(spare.busy);
    spare.idle.push_back(std::move(image));
    // The oldest goes first: with A and B idle, giving back C leaves B and C.
    if (spare.idle.size() > kSpareResults) spare.idle.erase(spare.idle.begin());
}

// As the render command renders and writes the frame, from the layer kept for the
// request's zoom. For the Screen form, whether its colour is that layer's (or the
// frame's): the effect rewrites alpha alone in the final view, so a change of
// Choke Matte leaves the colour as it was.
Rendered AfterPicture(PreviewSession& session, KeptFrame& frame, const ScreenRequest& request) {
    // The effect is shared by all requests and still has the settings of the last one, so they are
    // replaced before each render, under session.busy.
    ApplySettings(session.effect, request.settings);
    const KeptLayer* used = nullptr;
    RenderedPicture rendered =
        RenderFrame(session.effect, request.settings, request.frame, frame.source.pixels,
                    DisplayOf(frame.source), SpareResult(session.spare), UnchangedBy::Render,
                    [&](const lumetra::RenderOptions& options) {
                        // Notes which layer the render really read, for the colour comparison
                        // below. It stays null when the render took the frame's own pixels.
                        used = LayerOf(session.kept, frame, options);
                        return used ? &used->image : nullptr;
                    });
    Rendered after{std::move(rendered.result)};
    // The cheap tests come first and the comparison of pixels last. That comparison decides: a
    // render that changed any colour gets no source, and is sent whole.
    if (request.form == PictureForm::Screen && request.settings.view == VIEW_FINAL_OUTPUT &&
        rendered.grown.width() == 0 &&
        HasColourOf(after.picture, used ? used->image : frame.source.pixels)) {
        after.colour_source = used ? used->id : frame.id;
    }
    return after;
}

// The render's samples as the render command writes them at the host's depth.
std::string ValuesJson(const lumetra::Image& picture) {
    const lumetra::Depth depth = picture.depth();
    const SampleType type = depth == lumetra::Depth::Eight     ? SampleType::U8
                            : depth == lumetra::Depth::Sixteen ? SampleType::U16
                                                               : SampleType::Float;
    // Widened before multiplying, as an int would overflow on a large picture: 32768 x 16384 x 4
    // is 2^31, one past the largest int.
    const size_t count = size_t(picture.width()) * picture.height() * 4;
    std::vector<uint8_t> samples(count * SampleBytes(type));
    HostToFile(picture, type, 4, ChannelMap{}, false, samples.data());
    std::vector<std::string> pixels;
    for (size_t i = 0; i < count; i += 4) {
        std::vector<std::string> pixel;
        for (size_t c = i; c < i + 4; ++c) {
            // c counts samples, not bytes, so the buffer is indexed through a pointer of the
            // sample's own type. A double holds the values of all three types exactly.
            const double v = type == SampleType::U8 ? samples[c]
                             : type == SampleType::U16
                                 ? reinterpret_cast<uint16_t*>(samples.data())[c]
                                 : reinterpret_cast<float*>(samples.data())[c];
            // JSON has no way to write NaN or infinity.
            pixel.push_back(std::isfinite(v) ? JsonNumber(v) : "null");
        }
        pixels.push_back(JsonArray(pixel));
    }
    return JsonObject({{"depth", std::to_string(int(depth))}, {"values", JsonArray(pixels)}});
}

// A colour the page is sent now; the oldest are forgotten.
uint64_t Remember(SentColours& colours, const SentColour& colour) {
    std::lock_guard lock(colours.busy);
    // Counting up before use makes the first number 1, which leaves 0 to mean no colour. The map
    // is ordered by number, so its first entry is the oldest: storing 65 drops 1.
    colours.sent[++colours.last] = colour;
    while (colours.sent.size() > kSentColours) colours.sent.erase(colours.sent.begin());
    return colours.last;
}

// The number alone is not enough: after a pan, another zoom or a change of display the page's
// colour no longer fits, and the stored facts differ. A forgotten number also gives false, and the
// colour is sent again.
bool Holds(SentColours& colours, uint64_t id, const SentColour& colour) {
    std::lock_guard lock(colours.busy);
    const auto it = colours.sent.find(id);
    return it != colours.sent.end() && it->second == colour;
}

// The fewest bytes that give the page the picture as it shows it: the alpha alone
// over a colour it holds, one gray value where R, G and B are one and A full, else
// R, G, B, A with a linear file's colour through the display.
void ScreenBytes(PreviewSession& session, const ScreenRequest& request, const Rendered& rendered,
                 ScreenPicture& answer) {
    const lumetra::Image& picture = rendered.picture;
    // The pixels are checked rather than taken from the view's name. A before picture is the input
    // itself, whatever view the request has.
    if (!request.before && request.settings.view == VIEW_MATTE && IsOpaqueGray(picture)) {
        answer.pixels = ScreenPixels::Gray;
        answer.bytes = Channel8(picture, 1);
        return;
    }
    const SentColour colour{rendered.colour_source, answer.place, request.display};
    // A source of 0 is tested first, so a picture without a known source is never sent as alpha
    // alone.
    if (rendered.colour_source && Holds(session.colours, request.colour, colour)) {
        answer.pixels = ScreenPixels::Alpha;
        answer.bytes = Channel8(picture, 0);
        // The same number goes back, so the page can name this colour again in its next request.
        answer.colour = request.colour;
        return;
    }
    answer.bytes = Rgba8(picture);
    if (rendered.linear && (request.before || request.settings.view == VIEW_FINAL_OUTPUT)) {
        ShowThrough(*session.displays, request.display, picture, answer.bytes);
    }
    // Without a source the number stays 0, and the server then sends no colour header.
    if (rendered.colour_source) answer.colour = Remember(session.colours, colour);
}

}  // namespace

ScreenRequest ParseScreenRequest(const std::multimap<std::string, std::string>& query,
                                 const PreviewSession& session) {
    // All keys are checked before any value is parsed, so the lookups below can rely on at most
    // one entry for each.
    for (const auto& entry : query) {
        const std::string& key = entry.first;  // not a binding: clang 14 cannot capture one
        if (std::none_of(std::begin(kQueryKeys), std::end(kQueryKeys),
                         [&](const char* known) { return key == known; })) {
            BadQuery(key, "not a setting of the preview");
        }
        // The multimap keeps repeats, so "choke=1&choke=2" is refused instead of one value being
        // picked silently.
        if (query.count(key) > 1) BadQuery(key, "given more than once");
    }
    // Null means the parameter is absent, which differs from present but empty. The pointer leads
    // into the query and lasts as long as it does.
    const auto text = [&](const char* key) -> const std::string* {
        const auto it = query.find(key);
        return it == query.end() ? nullptr : &it->second;
    };
    const FrameSettings& defaults = session.args.settings;
    ScreenRequest request;
    FrameSettings& settings = request.settings;
    settings = defaults;
    // What part of the frame is on screen, and at what size, is the screen's own.
    settings.downsample_x = settings.downsample_y = {1, 1};
    settings.region.reset();
    request.choke_text = defaults.choke.text;
    if (const std::string* frame = text("frame")) {
        const auto number = ParseInt(*frame);
        if (!number) BadQuery("frame", "expected a whole frame number");
        request.frame = *number;
    }
    if (const std::string* choke = text("choke")) {
        // Text and parsed value must change together: the text goes into the command shown, the
        // value into the render.
        request.choke_text = *choke;
        settings.choke = ParseChoke(*choke);
    }
    if (const std::string* view = text("view")) settings.view = ParseView(*view);
    if (const std::string* fill = text("fill")) {
        if (*fill != "1") BadQuery("fill", "expected 1");
        // A request can only turn this on; leaving it out keeps the session's setting.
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
        const auto form = std::find_if(std::begin(kForms), std::end(kForms),
                                       [&](const char* name) { return *as == name; });
        if (form == std::end(kForms)) BadQuery("as", "expected png, rgba, screen or values");
        request.form = PictureForm(form - std::begin(kForms));
    }
    if (const std::string* colour = text("colour")) {
        const auto id = ParseInt(*colour);
        // Numbers given out start at 1. One that is unknown or forgotten is no error here: Holds
        // turns it down later and the full colour is sent.
        if (!id || *id < 1) BadQuery("colour", "expected the number of a colour sent before");
        request.colour = uint64_t(*id);
    }
    request.display = ParseDisplayChoice(*session.displays, text("display"), text("display_view"),
                                         text("exposure"), text("gamma"));
    return request;
}

std::unique_ptr<PreviewSession> OpenSession(const PreviewArgs& args) {
    const FramePattern pattern = ParsePattern(args.input, "IN");
    std::vector<int32_t> frames = PreviewFrames(args, pattern);
    // Filled in the order the members are declared. The local frames is moved from here, so
    // session->frames is used from now on.
    std::unique_ptr<PreviewSession> session(
        new PreviewSession{args, pattern, std::move(frames),
                           lumetra::Instance(lumetra::Plugin::load(args.plugin)), LoadDisplays()});
    CheckInputs(*session);
    lumetra::Instance& effect = session->effect;
    effect.set_pixel_limit(args.limits.max_pixels);
    ApplySettings(effect, args.settings);
    const std::string first = PathOf(pattern, session->frames.front());
    // Must come before KeptFrameOf, whose reader passes session->use to ReadImage.
    session->use = UseFor(effect, args.settings, ReadFacts(first, args.settings.depth, args.limits),
                          session->frames);
    session->kept.budget = args.limits.max_memory;
    const KeptFrame& opened = KeptFrameOf(*session, session->frames.front());
    session->first = opened.source.pixels.bounds();
    // Checks the region given on the command line against the first frame. Requests carry their
    // own region, which RenderScreen checks against the frame they ask for.
    CheckRegion(args.settings, session->first);
    session->linear = IsLinear(opened.source.header);
    return session;
}

std::string SessionInfo(const PreviewSession& session) {
    const auto& params = session.effect.params();
    const lumetra::ParamInfo& choke = lumetra::DeclaredParam(params, PARAM_CHOKE);
    const lumetra::ParamInfo& view = lumetra::DeclaredParam(params, PARAM_VIEW);
    const FrameRange range = session.args.frames.value_or(FrameRange{});
    std::vector<std::string> views;
    for (const std::string& name : view.choices) views.push_back(JsonString(name));
    const IntRect& first = session.first;
    return JsonObject({
        {"input", JsonString(session.args.input)},
        {"width", std::to_string(Width(first))},
        {"height", std::to_string(Height(first))},
        {"x", std::to_string(first.left)},
        {"y", std::to_string(first.top)},
        {"frames", JsonObject({{"first", std::to_string(range.first)},
                               {"last", std::to_string(range.last)},
                               {"step", std::to_string(range.step)}})},
        {"settings", JsonObject(SettingsMembers(session.args.settings))},
        {"choke", JsonObject({{"name", JsonString(choke.name)},
                              {"min", JsonNumber(choke.valid_min)},
                              {"max", JsonNumber(choke.valid_max)},
                              {"slider_min", JsonNumber(choke.slider_min)},
                              {"slider_max", JsonNumber(choke.slider_max)},
                              {"default", JsonNumber(choke.slider_default)},
                              {"precision", std::to_string(choke.precision)}})},
        {"view", JsonObject({{"name", JsonString(view.name)}, {"choices", JsonArray(views)}})},
        {"linear", JsonBool(session.linear)},
        {"display", DisplaysJson(*session.displays)},
    });
}

ScreenPicture RenderScreen(PreviewSession& session, const ScreenRequest& request) {
    // Needs session.frames in ascending order. Done before the lock, so a wrong frame is refused
    // without waiting for another render.
    if (!std::binary_search(session.frames.begin(), session.frames.end(), request.frame)) {
        BadQuery("frame", std::to_string(request.frame) + " is not a previewed frame");
    }
    const FrameSettings& settings = request.settings;
    Rendered rendered;
    {
        // Held for the render alone: the encoding below works on this request's own picture, so
        // another request can render meanwhile.
        std::lock_guard lock(session.busy);
        // Tested after the lock is taken, so a request that was waiting when the stop came gives
        // up instead of starting its render.
        if (session.stopping) throw PreviewStopping();
        KeptFrame& frame = KeptFrameOf(session, request.frame);
        CheckRegion(settings, frame.source.pixels.bounds());
        // A before picture is built with colour_source 0, so its colour is never remembered for
        // later answers.
        rendered = request.before ? Rendered{BeforePicture(session, frame, settings)}
                                  : AfterPicture(session, frame, request);
        // Read for each frame, as its format may differ from the first one's, and inside the lock,
        // because frame refers into session.kept.
        rendered.linear = IsLinear(frame.source.header);
    }
    ScreenPicture answer;
    answer.place = rendered.picture.bounds();
    answer.command = RenderCommandLine(session.args, request);
    switch (request.form) {
        case PictureForm::Png:
            answer.bytes = EncodePng8(rendered.picture);
            break;
        case PictureForm::Rgba:
            answer.bytes = Rgba8(rendered.picture);
            break;
        case PictureForm::Values:
            answer.bytes = ValuesJson(rendered.picture);
            break;
        case PictureForm::Screen:
            ScreenBytes(session, request, rendered, answer);
            break;
    }
    // Last, since the encoders above read the picture. Before pictures did not come from the
    // spares and are simply freed.
    if (!request.before) GiveBack(session.spare, std::move(rendered.picture));
    return answer;
}
