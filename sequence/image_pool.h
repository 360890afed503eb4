// Host images kept between the frames of a sequence, so a frame's pixels land on
// memory already mapped instead of fresh pages the kernel must clear first.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "lumetra/lumetra.h"

struct ImagePool {
    explicit ImagePool(int64_t most) : most_bytes(most) {}

    std::mutex mutex;
    std::vector<lumetra::Image> idle;  // oldest first
    int64_t idle_bytes = 0;
    int64_t most_bytes;  // idle images hold no more than this
};

// An idle image of that size and depth with at least `margin`, its pixels as the
// last frame left them, or a new one, zero-filled. `leave` idle ones of that size
// stay for another taker (the render, which waits for nothing else, before the
// readers). Any thread.
lumetra::Image TakeImage(ImagePool& pool, int width, int height, lumetra::Depth depth,
                         int leave = 0, int margin = 0);

// Keeps the image for a later frame while the pool has room, the oldest idle ones
// given up for it; frees it otherwise. Any thread.
void KeepImage(ImagePool& pool, lumetra::Image image);

int64_t ImageBytes(const lumetra::Image& image);  // its margin too
