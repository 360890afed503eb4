// mattrim render: images and frame sequences through the effect.
#pragma once

#include "cli/args.h"

// Returns the exit status; throws UsageError or Failure (and lumetra::Error) to main.
int RunRender(const RenderArgs& args);
