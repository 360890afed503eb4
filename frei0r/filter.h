// One frei0r instance: an effect instance and the two worlds of its fixed frame size.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "frei0r/catalog.h"
#include "lumetra/lumetra.h"

struct Filter {
    Filter(std::shared_ptr<lumetra::Plugin> plugin, const Catalog& catalog, int width, int height);

    lumetra::Instance fx;
    ChokeScale choke_scale;
    double choke = 0;  // real units, as the effect holds it
    int32_t view = 0;
    int picture_width = 0;  // 0: the frame is the whole picture
    bool fill_colour = false;
    lumetra::Image input;
    lumetra::Image output;
    lumetra::Image picture;  // a preview's frame enlarged to the picture's size
    bool render_failure_reported = false;
    // frei0r allows one thread per instance, but MLT slices a frame across threads
    // that share one instance when the filter's "threads" is set.
    std::mutex busy;
};

// Values that are not finite, and unknown indexes, are ignored.
void SetFilterParam(Filter& filter, int index, double value);
std::optional<double> FilterParam(Filter& filter, int index);

// time in seconds, as frei0r defines it. When the effect fails, the input is
// passed through unchanged and the failure reported once.
void UpdateFilter(Filter& filter, double time, const uint32_t* in, uint32_t* out);
