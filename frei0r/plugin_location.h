// Where the bridge finds Mattrim.lmx.
#pragma once

#include <string>

constexpr const char* kPluginFileName = "Mattrim.lmx";
constexpr const char* kPluginPathVariable = "MATTRIM_PLUGIN";

// MATTRIM_PLUGIN when set and not empty, else Mattrim.lmx beside this library's file,
// links followed; else beside the link it was loaded by, when only that one exists.
std::string PluginPath();
