// mattrim info: what the effect says about itself.
#pragma once

#include "cli/args.h"

int RunInfo(const InfoArgs& args);
