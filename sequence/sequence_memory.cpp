// The memory a sequence's frames share.
#include "sequence/sequence_memory.h"

#include <malloc.h>

#include <utility>

SequenceMemory::SequenceMemory(size_t frames, int64_t all)
    : budget(all), pool(all / 8), takes_left(2 * frames), reads_left(frames) {}

int64_t InFlightBudget(const SequenceMemory& memory) {
    return memory.budget - memory.pool.most_bytes;
}

void BeforeRead(SequenceMemory& memory) { --memory.takes_left; }

void AfterRead(SequenceMemory& memory) {
    // After the last read the decoder's line buffers, freed on its threads' heaps,
    // go back to the system; before it the next reads use them again.
    if (--memory.reads_left == 0) malloc_trim(0);
}

void BeforeRender(SequenceMemory& memory) { --memory.takes_left; }

void AfterRender(SequenceMemory& memory) {
    // After the last render its plane would only sit beside the writes.
    if (memory.takes_left == 0) {
        lumetra::ReleaseThreadMemory();
        malloc_trim(0);
    }
}

NewImage ImagesForRead(SequenceMemory& memory) {
    return [&memory](int width, int height, lumetra::Depth depth, int margin) {
        return TakeImage(memory.pool, width, height, depth, 1, margin);
    };
}

NewImage ImagesForRender(SequenceMemory& memory) {
    return [&memory](int width, int height, lumetra::Depth depth, int margin) {
        return TakeImage(memory.pool, width, height, depth, 0, margin);
    };
}

void Recycle(SequenceMemory& memory, lumetra::Image image) {
    if (memory.takes_left > 0) KeepImage(memory.pool, std::move(image));
}
