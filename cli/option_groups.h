// The option groups more than one command takes, each registered by one function
// and converted by another: a frame's settings, and the limits on its input.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "common/numbers.h"
#include "frame/settings.h"
#include "imagefile/input_checks.h"

struct SettingsTexts {
    std::string choke = "0", view = "final", depth = "auto", region, downsample,
                fps = FormatReal(lumetra::kDefaultFps), edge = "repeat";
    bool fill_colour = false;
};

void AddSettingsOptions(CLI::App& command, SettingsTexts& texts);

// Throws UsageError naming the option at fault.
FrameSettings SettingsOf(const SettingsTexts& texts);

struct LimitsTexts {
    int64_t max_pixels = kDefaultMaxPixels;
    std::string max_memory, read_timeout = FormatReal(kDefaultReadSeconds);
};

void AddLimitsOptions(CLI::App& command, LimitsTexts& texts);

// Throws UsageError naming the option at fault.
InputLimits LimitsOf(const LimitsTexts& texts);
