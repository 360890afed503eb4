// Where the bridge finds Mattrim.lmx.
#pragma once

#include <string>

constexpr const char* kPluginFileName = "Mattrim.lmx";
constexpr const char* kPluginPathVariable = "MATTRIM_PLUGIN";

// MATTRIM_PLUGIN when set and not empty, else Mattrim.lmx in this library's folder.
std::string PluginPath();
