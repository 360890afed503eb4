// The --choke argument: one value, or keyframes VALUE@FRAME,... in real units.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lumetra/lumetra.h"

struct ChokeSetting {
    std::string text = "0";               // as given, for messages
    double constant = 0;                  // used when keys is empty
    std::vector<lumetra::Keyframe> keys;  // sorted by frame, frames distinct
};

// Throws UsageError naming --choke for text that is neither, and for NaN or infinity.
ChokeSetting ParseChoke(std::string_view text);

// Hands the setting to the instance; the host interpolates and rounds per frame.
// Throws UsageError naming --choke and the range when a value lies outside the
// valid range the instance's effect declared for Choke Matte.
void ApplyChoke(lumetra::Instance& instance, const ChokeSetting& choke);
