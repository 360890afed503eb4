// How the page shows a picture's colour: OpenColorIO's displays and views.
#include "preview/display.h"

#include <OpenImageIO/parallel.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "common/numbers.h"
#include "frame/pixel_convert.h"

namespace OCIO = OCIO_NAMESPACE;

namespace {

// Without $OCIO: scene-linear Rec.709 shown on an sRGB display, the standard curve
// or raw values.
constexpr const char* kBuiltInConfig = R"(ocio_profile_version: 2
roles:
  default: Linear Rec.709 (sRGB)
  scene_linear: Linear Rec.709 (sRGB)
  data: Raw
file_rules:
  - !<Rule> {name: Default, colorspace: default}
displays:
  sRGB:
    - !<View> {name: Standard, colorspace: sRGB}
    - !<View> {name: Raw, colorspace: Raw}
active_displays: []
active_views: []
colorspaces:
  - !<ColorSpace>
    name: Linear Rec.709 (sRGB)
    family: Linear
    encoding: scene-linear
  - !<ColorSpace>
    name: sRGB
    family: Display
    encoding: sdr-video
    from_scene_reference: !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055, direction: inverse}
  - !<ColorSpace>
    name: Raw
    family: Utility
    isdata: true
)";

constexpr double kMaxExposure = 20;  // stops either way
constexpr double kMinGamma = 0.1, kMaxGamma = 10;

// An unset $OCIO and an empty one both take the built-in config. `source` receives the text that
// DisplaysJson later reports: the variable's value or "built-in sRGB". A library exception while
// the named config loads becomes a Failure that names the variable's value.
OCIO::ConstConfigRcPtr ReadConfig(std::string& source) {
    const char* named = std::getenv("OCIO");
    if (!named || !*named) {
        source = "built-in sRGB";
        std::istringstream text(kBuiltInConfig);
        return OCIO::Config::CreateFromStream(text);
    }
    source = named;
    OCIO::ConstConfigRcPtr config;
    try {
        config = OCIO::Config::CreateFromEnv();
    } catch (const OCIO::Exception& e) {
        throw Failure(Join({"$OCIO ", named, ": ", e.what()}));
    }
    // The rest of the file relies on both conditions: DisplaysJson and ParseDisplayChoice take the
    // front of the display list without checking that there is one, and each processor starts from
    // the scene_linear role.
    if (config->getNumDisplays() == 0 || !config->getColorSpace(OCIO::ROLE_SCENE_LINEAR)) {
        throw Failure(
            Join({"$OCIO ", named, ": the config has no display or no scene_linear role"}));
    }
    return config;
}

// The displays and their views, the defaults first.
std::vector<DisplayViews> ListOf(const OCIO::Config& config) {
    const std::string first = config.getDefaultDisplay();
    std::vector<DisplayViews> list;
    for (int i = 0; i < config.getNumDisplays(); ++i) {
        DisplayViews entry{config.getDisplay(i), {}};
        const char* display = entry.display.c_str();
        const std::string view = config.getDefaultView(display);
        // The default view goes in first and the loop below skips it, so it is listed once. With
        // views Standard and Raw and the default Raw, the list is Raw, Standard.
        entry.views.push_back(view);
        for (int v = 0; v < config.getNumViews(display); ++v) {
            if (config.getView(display, v) != view)
                entry.views.push_back(config.getView(display, v));
        }
        // The default display goes to the front and the others keep the config's order: A, B, C
        // with the default B becomes B, A, C. Other code finds the default by this position alone.
        if (entry.display == first) {
            list.insert(list.begin(), std::move(entry));
        } else {
            list.push_back(std::move(entry));
        }
    }
    return list;
}

// The match is exact, and the result refers to an element of `names`, so it must not outlive that
// vector. The names passed on the way are gathered for the error message, which therefore lists
// them all when none matches.
const std::string& OneOf(const char* key, const std::string& text,
                         const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        if (name == text) return name;
        list += Join({list.empty() ? "" : ", ", name});
    }
    throw UsageError(Join({key, ": '", text, "' is not one of the config's (", list, ")"}));
}

// Both bounds are allowed: an exposure of 20 passes and 20.5 throws, as does text that ParseReal
// cannot read.
double Within(const char* key, const std::string& text, double low, double high) {
    const auto value = ParseReal(text);
    if (!value || *value < low || *value > high) {
        throw UsageError(
            Join({key, ": expected a number from ", FormatReal(low), " to ", FormatReal(high)}));
    }
    return *value;
}

// Finds or builds the processor for a choice: exposure on the linear values, then the display and
// view, then gamma on what the view gives. The lock is held through the build too, so two requests
// for the same new choice build it once. The caller gets a shared pointer and can use it after the
// lock is released.
OCIO::ConstCPUProcessorRcPtr ProcessorFor(Displays& displays, const DisplayChoice& choice) {
    // The line breaks keep neighbouring parts apart: without them display "a" with view "bc" and
    // display "ab" with view "c" would share a key.
    const std::string key = Join({choice.display, "\n", choice.view, "\n",
                                  FormatReal(choice.exposure), "\n", FormatReal(choice.gamma)});
    std::lock_guard lock(displays.busy);
    // The lookup inserts an empty pointer for a new key, and `kept` refers to that map entry, so
    // assigning to it below fills the cache. If the library rejects the choice, the entry is
    // erased again.
    auto& kept = displays.processors[key];
    if (kept) return kept;
    auto group = OCIO::GroupTransform::Create();
    // A neutral exposure or gamma adds no transform. Each stop doubles the linear values: exposure
    // 3 multiplies them by 8, and -1 halves them.
    if (choice.exposure != 0) {
        auto exposure = OCIO::ExposureContrastTransform::Create();
        exposure->setStyle(OCIO::EXPOSURE_CONTRAST_LINEAR);
        exposure->setExposure(choice.exposure);
        group->appendTransform(exposure);
    }
    auto view = OCIO::DisplayViewTransform::Create();
    view->setSrc(OCIO::ROLE_SCENE_LINEAR);
    view->setDisplay(choice.display.c_str());
    view->setView(choice.view.c_str());
    group->appendTransform(view);
    if (choice.gamma != 1) {
        auto gamma = OCIO::ExponentTransform::Create();
        // Gamma 2 gives the power 0.5, which lifts a display value of 0.25 to 0.5. The fourth
        // power, 1, leaves alpha alone, and negative values are clamped before the power is taken.
        const double power[4] = {1 / choice.gamma, 1 / choice.gamma, 1 / choice.gamma, 1};
        gamma->setValue(power);
        gamma->setNegativeStyle(OCIO::NEGATIVE_CLAMP);
        group->appendTransform(gamma);
    }
    try {
        // The processor is built for float input and 8-bit output, so the buffers ShowThrough
        // describes must keep those two depths.
        kept = displays.config->getProcessor(group)->getOptimizedCPUProcessor(
            OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_UINT8, OCIO::OPTIMIZATION_DEFAULT);
    } catch (const OCIO::Exception& e) {
        displays.processors.erase(key);
        throw Failure(Join({"display ", choice.display, ", view ", choice.view, ": ", e.what()}));
    }
    return kept;
}

}  // namespace

// The config must be read before the list is made from it. The result is held by pointer because
// the mutex in Displays can be neither copied nor moved.
std::unique_ptr<Displays> LoadDisplays() {
    auto displays = std::make_unique<Displays>();
    displays->config = ReadConfig(displays->source);
    displays->displays = ListOf(*displays->config);
    return displays;
}

std::string DisplaysJson(const Displays& displays) {
    std::vector<std::string> list;
    for (const DisplayViews& entry : displays.displays) {
        std::vector<std::string> views;
        for (const std::string& view : entry.views) views.push_back(JsonString(view));
        list.push_back(
            JsonObject({{"name", JsonString(entry.display)}, {"views", JsonArray(views)}}));
    }
    const DisplayViews& first = displays.displays.front();
    return JsonObject({{"config", JsonString(displays.source)},
                       {"displays", JsonArray(list)},
                       {"display", JsonString(first.display)},
                       {"view", JsonString(first.views.front())}});
}

// A null pointer stands for a parameter that was not given and takes its default. A view is
// checked against the chosen display's own views, so one that only another display has is refused.
DisplayChoice ParseDisplayChoice(const Displays& displays, const std::string* display,
                                 const std::string* view, const std::string* exposure,
                                 const std::string* gamma) {
    std::vector<std::string> names;
    for (const DisplayViews& entry : displays.displays) names.push_back(entry.display);
    const std::string& shown = display ? OneOf("display", *display, names) : names.front();
    // The search cannot miss, since `shown` is itself an element of `names`, and `names` has the
    // same order as the displays, so the position serves for both.
    const DisplayViews& entry =
        displays.displays[std::find(names.begin(), names.end(), shown) - names.begin()];
    DisplayChoice choice;
    choice.display = shown;
    choice.view = view ? OneOf("display_view", *view, entry.views) : entry.views.front();
    if (exposure) choice.exposure = Within("exposure", *exposure, -kMaxExposure, kMaxExposure);
    if (gamma) choice.gamma = Within("gamma", *gamma, kMinGamma, kMaxGamma);
    return choice;
}

// `rgba` must already hold width * height * 4 bytes. The processor is fetched once, before the
// rows are split among threads, so the lock is not taken per chunk; each chunk then writes only
// its own rows.
void ShowThrough(Displays& displays, const DisplayChoice& choice, const lumetra::Image& image,
                 std::string& rgba) {
    const OCIO::ConstCPUProcessorRcPtr processor = ProcessorFor(displays, choice);
    const int width = image.width();
    OIIO::parallel_for_chunked(0, image.height(), 0, [&](int64_t top, int64_t bottom) {
        // Chunks count rows from 0, while the rectangle is in the image's own coordinates: with
        // image.y at -10, rows 0 to 64 become -10 to 54.
        const IntRect rows{image.x, image.y + int32_t(top), image.x + width,
                           image.y + int32_t(bottom)};
        const long count = long(bottom - top);
        std::vector<float> linear(size_t(width) * count * 4);
        HostToFile(image, rows, SampleType::Float, 4, ChannelMap{}, Premultiply::No, linear.data());
        // Red, green and blue of both: alpha is left as Rgba8 made it.
        OCIO::PackedImageDesc from(linear.data(), width, count, OCIO::CHANNEL_ORDERING_RGB,
                                   OCIO::BIT_DEPTH_F32, sizeof(float), 4 * sizeof(float),
                                   ptrdiff_t(width) * 4 * sizeof(float));
        // Three channels are described with a step of four bytes, so every fourth byte, the alpha,
        // is passed over. At width 100, a chunk whose top is 10 starts at byte 4000.
        OCIO::PackedImageDesc to(rgba.data() + size_t(top) * width * 4, width, count,
                                 OCIO::CHANNEL_ORDERING_RGB, OCIO::BIT_DEPTH_UINT8, 1, 4,
                                 ptrdiff_t(width) * 4);
        processor->apply(from, to);
    });
}
