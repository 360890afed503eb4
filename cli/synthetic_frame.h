// A synthetic frame for timing: soft-edged colored shapes over transparency.
#pragma once

#include "lumetra/lumetra.h"

// The same size and depth always give the same frame (fixed seed).
lumetra::Image SyntheticFrame(int width, int height, lumetra::Depth depth);
