// mattrim preview: a live page on 127.0.0.1 for choosing the settings of a render.
#pragma once

#include "cli/args.h"

// Serves until interrupted (Ctrl-C) or terminated; returns the exit status.
int RunPreview(const PreviewArgs& args);
