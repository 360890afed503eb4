// A synthetic frame for timing: soft-edged colored shapes over transparency.
#pragma once

#include <cstdint>

#include "lumetra/lumetra.h"

constexpr uint32_t kSyntheticSeed = 0x6d617474;

// The same size, depth and seed always give the same frame.
lumetra::Image SyntheticFrame(int width, int height, lumetra::Depth depth,
                              uint32_t seed = kSyntheticSeed);
