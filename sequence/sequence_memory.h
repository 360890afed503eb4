// The memory a sequence's frames share: an eighth of the budget for idle host
// images kept for later frames, the rest for the frames in flight; and the heaps
// given back to the system once no frame will use what they hold.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/new_image.h"
#include "lumetra/lumetra.h"
#include "sequence/image_pool.h"

struct SequenceMemory {
    SequenceMemory(size_t frames, int64_t budget);

    int64_t budget;
    ImagePool pool;
    // Images are kept only while a frame is still to be read or rendered into one.
    std::atomic<size_t> takes_left;
    std::atomic<size_t> reads_left;
};

// What the frames in flight may reserve (FrameLimits::memory): the budget less the
// idle images'.
int64_t InFlightBudget(const SequenceMemory& memory);

// Around each frame's read and render, on the stage's own thread.
void BeforeRead(SequenceMemory& memory);
void AfterRead(SequenceMemory& memory);
void BeforeRender(SequenceMemory& memory);
void AfterRender(SequenceMemory& memory);

// Where the frames' host images come from: kept ones of earlier frames, or new.
// A read leaves one kept image of its size for the render, which waits for nothing
// else.
NewImage ImagesForRead(SequenceMemory& memory);
NewImage ImagesForRender(SequenceMemory& memory);

// A frame's image once written: kept while a later frame may take it, else freed.
void Recycle(SequenceMemory& memory, lumetra::Image image);
