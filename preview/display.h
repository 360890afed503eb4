// How the page shows a picture's colour. Integer files are shown as they are, their
// samples at 8 bits. Linear files (floating point samples: OpenEXR, float TIFF) are
// shown through an OpenColorIO display and view, from the config $OCIO names, or
// else from one of the preview's own with the sRGB display; exposure (stops, on the
// linear values) and gamma (on the display's) go with them. Only the display changes:
// the pixels behind it are the render's, and alpha is never transformed.
#pragma once

#include <OpenColorIO/OpenColorIO.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lumetra/lumetra.h"

struct DisplayChoice {
    std::string display;  // empty: the config's default, and its default view
    std::string view;
    double exposure = 0;
    double gamma = 1;
    bool operator==(const DisplayChoice&) const = default;
};

struct DisplayViews {
    std::string display;
    std::vector<std::string> views;  // the first the display's default
};

struct Displays {
    std::string source;  // $OCIO's file, or "built-in sRGB"
    // Read from the config once: its getters are not safe from several threads.
    std::vector<DisplayViews> displays;  // the first the config's default
    std::mutex busy;                     // the config and the processors below
    OCIO_NAMESPACE::ConstConfigRcPtr config;
    std::map<std::string, OCIO_NAMESPACE::ConstCPUProcessorRcPtr> processors;
};

// The config $OCIO names, or the built-in one. Throws Failure naming $OCIO when its
// config cannot be read, or has no display or no scene_linear role.
std::unique_ptr<Displays> LoadDisplays();

// The config's displays and their views, and its defaults, as JSON for the page.
std::string DisplaysJson(const Displays& displays);

// Query values; throws UsageError naming the parameter for a display or view the
// config does not have, or an exposure or gamma out of range.
DisplayChoice ParseDisplayChoice(const Displays& displays, const std::string* display,
                                 const std::string* view, const std::string* exposure,
                                 const std::string* gamma);

// The colour of `rgba` (Rgba8 of `image`: straight, rows packed) replaced by
// `image`'s colour seen through the choice; its alpha stays.
void ShowThrough(Displays& displays, const DisplayChoice& choice, const lumetra::Image& image,
                 std::string& rgba);
