// One render of a NumPy array's pixels through the frame core, as `mattrim render`
// renders a file's: the same settings, options and unchanged-pixel rule.
#pragma once

#include <functional>

#include "frame/settings.h"
#include "python/array_pixels.h"
#include "python/loaded_effect.h"

struct ArrayRender {
    FrameSettings settings;
    double frame = 0;
    bool premultiplied = false;  // the array's color is multiplied by its alpha
    int threads = 0;             // 0: every core
};

// Makes the result array, `height` x `width` x `channels` of the input's type; called
// once, when the render's size is known.
using NewArray = std::function<OutputPixels(int height, int width, int channels)>;

// Renders `array`, whose channel count ChannelsFor knows, into the array `new_array`
// makes. Throws UsageError for settings the frame refuses, lumetra::Error when the
// host or the effect fails.
void RenderArray(LoadedEffect& effect, const ArrayPixels& array, const ArrayRender& render,
                 const NewArray& new_array);
