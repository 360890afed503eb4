// The --choke argument: one value, or keyframes VALUE@FRAME,... in real units.
#pragma once

#include <string_view>
#include <vector>

#include "lumetra/lumetra.h"

struct ChokeSetting {
    double constant = 0;                  // used when keys is empty
    std::vector<lumetra::Keyframe> keys;  // sorted by frame, frames distinct
};

// Throws UsageError naming --choke for text that is neither, for NaN or infinity,
// and for values outside the slider's valid range.
ChokeSetting ParseChoke(std::string_view text);

// Hands the setting to the instance; the host interpolates and rounds per frame.
void ApplyChoke(lumetra::Instance& instance, const ChokeSetting& choke);
