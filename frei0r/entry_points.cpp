// The frei0r C interface. Nothing thrown inside leaves these functions, and every
// one of them accepts a null instance, since hosts go on calling after a failed
// construct.

// The header declares C functions without saying so.
extern "C" {
#include <frei0r.h>
}

#include <climits>
#include <exception>
#include <optional>
#include <string>

#include "effect/identity.h"
#include "frei0r/filter.h"
#include "frei0r/messages.h"
#include "frei0r/shared_effect.h"

namespace {

// The handle a host holds is the Filter pointer itself, so it must be one f0r_construct returned;
// null stays null through the cast.
Filter* FilterOf(f0r_instance_t instance) { return static_cast<Filter*>(instance); }

// Gives back a new Filter the caller owns until f0r_destruct deletes it, or null once the reason
// is reported. What the load or the Filter constructor throws goes on to f0r_construct.
Filter* Construct(unsigned int width, unsigned int height) {
    const SharedEffect& effect = TheSharedEffect();
    // A failed load is kept by TheSharedEffect, so later constructs end here too without trying
    // the file again.
    if (!effect.plugin) {
        ReportConstructFailure(effect.failure);
        return nullptr;
    }
    // Must come before the casts to int below: a width of 4294967295 would turn into -1 there.
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) {
        ReportConstructFailure("no frame of " + std::to_string(width) + "x" +
                               std::to_string(height) + " pixels can be rendered");
        return nullptr;
    }
    // The Filter shares ownership of the plug-in and starts from the catalog's defaults, so a host
    // that sets no parameter still gets a defined choke and view.
    return new Filter(effect.plugin, effect.catalog, int(width), int(height));
}

}  // namespace

extern "C" {

// The effect loads on first need, so that a host listing filters learns its names.
int f0r_init(void) { return 1; }

// Nothing to undo: the library stays loaded until the process ends, since the host
// library's worker threads would outlive its code.
void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) return;
    try {
        const Catalog& catalog = TheSharedEffect().catalog;
        // The host borrows these pointers; they hold because the catalog is part of a static that
        // is built once and then const. It is filled even when the effect fails to load.
        info->name = catalog.name.c_str();
        info->author = "The Mattrim developers";
        info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
        // Must agree with the byte order RgbaToWorld and WorldToRgba assume.
        info->color_model = F0R_COLOR_MODEL_RGBA8888;
        info->frei0r_version = FREI0R_MAJOR_VERSION;
        info->major_version = kAboutVersionMajor;
        info->minor_version = kAboutVersionMinor;
        info->num_params = FREI0R_PARAM_COUNT;
        info->explanation = catalog.explanation.c_str();
    } catch (...) {
    }
}

// An unknown index leaves *info untouched.
void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    if (info == nullptr) return;
    try {
        const Catalog& catalog = TheSharedEffect().catalog;
        if (param_index == FREI0R_CHOKE) {
            *info = {catalog.choke_name.c_str(), F0R_PARAM_DOUBLE,
                     catalog.choke_explanation.c_str()};
        } else if (param_index == FREI0R_VIEW) {
            *info = {catalog.view_name.c_str(), F0R_PARAM_BOOL, catalog.view_explanation.c_str()};
        } else if (param_index == FREI0R_PICTURE_WIDTH) {
            *info = {kPictureWidthName, F0R_PARAM_DOUBLE, kPictureWidthExplanation};
        } else if (param_index == FREI0R_FILL_COLOUR) {
            *info = {kFillColourName, F0R_PARAM_BOOL, kFillColourExplanation};
        }
    } catch (...) {
    }
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        return Construct(width, height);
    } catch (const std::exception& e) {
        ReportConstructFailure(std::string("cannot start the effect: ") + e.what());
    } catch (...) {
        ReportConstructFailure("unknown failure");
    }
    return nullptr;
}

void f0r_destruct(f0r_instance_t instance) {
    try {
        delete FilterOf(instance);
    } catch (...) {
    }
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr || param == nullptr) return;
    try {
        // Bools arrive as doubles too, so one read serves all four parameters.
        SetFilterParam(*FilterOf(instance), param_index, *static_cast<const double*>(param));
    } catch (...) {
    }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr || param == nullptr) return;
    try {
        // The value is rebuilt from what the filter stores: a View set to 0.7 is kept as
        // VIEW_MATTE and reads back as 1.0. An unknown index gives nullopt and leaves the host's
        // double alone.
        if (std::optional<double> value = FilterParam(*FilterOf(instance), param_index)) {
            *static_cast<double*>(param) = *value;
        }
    } catch (...) {
    }
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe) {
    if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
    try {
        // No size is passed, so both buffers must hold the width x height given at construct.
        // UpdateFilter itself turns a standard exception from the render into a pass-through.
        UpdateFilter(*FilterOf(instance), time, inframe, outframe);
    } catch (...) {
    }
}

}  // extern "C"
