// mattrim info: what the effect says about itself.
#pragma once

#include "cli/args.h"

int RunInfo(const InfoArgs& args);

// The effect's name and version as the first line of its about text says them.
std::string EffectLine(lumetra::Plugin& plugin);

// The command's version, then the effect's as the first line of its about text
// says, or why the plug-in at `plugin` did not load.
std::string VersionText(const std::string& plugin);
