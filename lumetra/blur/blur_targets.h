// The instruction sets the blur engine is built for, the one it runs, and a way to
// make it run another: for the tests that hold every set to the same bits, and for
// benchmarks that name what they measured. And where the merge starts writing past
// the caches, so tests take that path on small worlds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace lumetra {

struct BlurTarget {
    int64_t id;        // Highway's bit for the set
    const char* name;  // "AVX3" (AVX-512), "AVX2", "SSE4", "NEON", "SCALAR" (no vectors)...
    bool runs_here;    // this processor has it
};

// Best first.
std::vector<BlurTarget> BlurTargets();

// Its name, where a test prints one.
inline void PrintTo(const BlurTarget& target, std::ostream* out) { *out << target.name; }

// The set BlurAlpha runs: the processor's best, or the one forced.
const char* ChosenBlurTarget();

// From now on BlurAlpha runs `id`; 0 goes back to the processor's best. False,
// and nothing changed, for a set this processor lacks or the engine was not built
// for. Not while a blur runs.
bool ForceBlurTarget(int64_t id);

// An out-of-place blur writes dst past the caches when dst holds more bytes than
// this: by default the largest cache the system reports (0, every dst, where it
// reports none). Not while a blur runs.
size_t StreamingAbove();
void SetStreamingAbove(size_t bytes);

}  // namespace lumetra
