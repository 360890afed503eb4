// mattrim bench: renders of synthetic frames in memory, timed.
#pragma once

#include "cli/args.h"

int RunBench(const BenchArgs& args);
