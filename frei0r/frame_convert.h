// frei0r's RGBA8888 frames to the host's 8-bit alpha-first worlds and back.
// Both sides hold straight alpha, so only the channel order changes.
#pragma once

#include <cstdint>

#include "lumetra/lumetra.h"

// The frame holds exactly world.width() x world.height() packed pixels.
void RgbaToWorld(const uint32_t* frame, lumetra::Image& world);
void WorldToRgba(const lumetra::Image& world, uint32_t* frame);
