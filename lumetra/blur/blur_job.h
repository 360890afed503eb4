// One blur resolved into what its passes read and write (the steps at the top of
// lumetra/blur/blur.cpp), and the passes the processor's instruction set runs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "host/codes.h"
#include "host/rect.h"
#include "host/world.h"
#include "lumetra/blur/blur.h"
#include "lumetra/blur/blur_plan.h"

namespace lumetra {

constexpr int kBundleRows = 16;    // lanes of the across pass
constexpr int kStripColumns = 32;  // lanes of the down pass

// Integer depths sum in int32 (the plan keeps every sum below 2^31).
template <typename T>
using Value = std::conditional_t<std::is_same_v<T, float>, float, int32_t>;

inline bool HasRow(const IntRect& r, int64_t y) { return y >= r.top && y < r.bottom; }

// First pixel of layer row y, at the world's first column.
template <typename T>
T* RowOf(const EffectWorld* w, int64_t y) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(w->data) + (y - w->origin_y) * w->row_bytes);
}

// What the blur reads: non-finite float alpha as 0 (and -0 as +0), finite float
// alpha within the limit, 16-bit alpha above full as full.
template <typename T>
Value<T> Sanitized(T alpha) {
    if constexpr (std::is_same_v<T, float>) {
        return std::isfinite(alpha) ? std::clamp(alpha, -kFloatAlphaLimit, kFloatAlphaLimit) + 0.0f
                                    : 0.0f;
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return std::min<int32_t>(alpha, kFull16);
    } else {
        return alpha;
    }
}

// The largest value an integer blur meets (see Sanitized); float boxes ignore it.
template <typename T>
constexpr int32_t kLargest = std::is_same_v<T, uint8_t> ? 255 : 32768;

template <typename T>
struct Job {
    const EffectWorld* src;
    EffectWorld* dst;
    BlurPlan across, down;
    // In the layer: src's (empty when it has no pixels), dst's, both's, and the
    // plane's (dst's columns; dst's rows and the src rows down reaches from them).
    IntRect src_bounds, dst_bounds, covered, plane_bounds;
    bool in_place;  // src is dst: color stays, only alpha is written
    bool stream;    // dst is larger than the caches: the merge writes past them
    T* plane;
};

// The plane's row of layer row y.
template <typename T>
T* PlaneRow(const Job<T>& job, int64_t y) {
    return job.plane + (y - job.plane_bounds.top) * Width(job.dst_bounds);
}

// The three steps of one depth, each over one piece of the job: a bundle of rows
// from layer row `first`, a strip of columns from plane column `column`, a dst row.
template <typename T>
struct BlurPasses {
    void (*across)(const Job<T>& job, int64_t first);
    void (*down)(const Job<T>& job, int64_t column);
    void (*merge)(const Job<T>& job, int64_t y);
};

// The passes built for one instruction set.
struct BlurKernels {
    const char* target;  // the instruction set's name
    BlurPasses<uint8_t> eight;
    BlurPasses<uint16_t> sixteen;
    BlurPasses<float> floats;
};

// The kernels of the instruction set this processor runs best, or the one
// ForceBlurTarget chose (lumetra/blur/blur_targets.h).
const BlurKernels& ChosenKernels();

template <typename T>
const BlurPasses<T>& PassesOf(const BlurKernels& kernels) {
    if constexpr (std::is_same_v<T, uint8_t>) return kernels.eight;
    if constexpr (std::is_same_v<T, uint16_t>) return kernels.sixteen;
    if constexpr (std::is_same_v<T, float>) return kernels.floats;
}

}  // namespace lumetra
