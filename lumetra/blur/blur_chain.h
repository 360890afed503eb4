// The boxes of one direction, run along a line for N lanes side by side (N rows
// or N columns): positions arrive a chunk at a time, each box turns them into
// results at once and writes those straight into the next box's intake. How the
// engine uses it, and its words: the top of blur.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "lumetra/blur/blur_plan.h"
#include "lumetra/floor_div.h"

// The hot loops are built for AVX-512 (x86-64-v4) and AVX2 too, and the processor's
// best is picked at load time. Every clone gives the same bits: integers are exact,
// and float is built without fused multiply-add (lumetra/blur/CMakeLists.txt).
#if defined(__clang__)
#define LUMETRA_BLUR_TARGETS  // clang cannot clone templates yet: one plain build
#elif defined(__SANITIZE_THREAD__)
#define LUMETRA_BLUR_TARGETS  // the clone resolver runs before ThreadSanitizer is up
#elif defined(LUMETRA_BLUR_ONE_CLONE)
#define LUMETRA_BLUR_TARGETS  // one clone alone, for the test that holds the clones together
#else
#define LUMETRA_BLUR_TARGETS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif

namespace lumetra {

// Positions the passes gather and hand to a chain at once.
constexpr int64_t kChunk = 64;

// What turns a box's sum into a value again.
template <typename V>
struct BoxScale;

template <>
struct BoxScale<int32_t> {
    int32_t quantum, rest, weight_sum, half;
    float inverse;        // 1 / weight_sum rounded up
    bool exact_quotient;  // trunc(n x inverse) is the quotient for every sum of this box
};

template <>
struct BoxScale<float> {
    float quantum, rest, weight_sum;
};

// full: the largest value the box can meet.
template <typename V>
BoxScale<V> ScaleOf(const BlurBox& box, int32_t full) {
    if constexpr (std::is_same_v<V, float>) {
        return {float(box.quantum), float(box.quantum - box.end_weight), float(box.weight_sum)};
    } else {
        float inverse = 1.0f / float(box.weight_sum);
        if (double(inverse) * box.weight_sum < 1.0) inverse = std::nextafter(inverse, 1.0f);
        // trunc(n x inverse) equals n / weight_sum for every n + weight_sum < 2^22.
        bool exact_quotient = (int64_t(full) + 1) * box.weight_sum < (int64_t(1) << 22);
        return {box.quantum,    box.quantum - box.end_weight,
                box.weight_sum, box.weight_sum / 2,
                inverse,        exact_quotient};
    }
}

// sum: the window's plain sum; ends: its two end values, which a blended box weighs
// less. Rounded half up. Where the float quotient is not known exact, it is off by
// one at most (it is at most 65535) and the remainder corrects it.
template <bool Blended, bool ExactQuotient>
inline int32_t Scaled(int32_t sum, int32_t ends, BoxScale<int32_t> s) {
    int32_t n = (Blended ? s.quantum * sum - s.rest * ends : sum) + s.half;
    int32_t q = int32_t(float(n) * s.inverse);
    if (ExactQuotient) return q;
    int32_t r = n - q * s.weight_sum;
    q += r >= s.weight_sum ? 1 : 0;
    q -= r < 0 ? 1 : 0;
    return q;
}

template <bool Blended>
inline float Scaled(float sum, float ends, BoxScale<float> s) {
    float n = Blended ? s.quantum * sum - s.rest * ends : sum;
    return n / s.weight_sum;
}

template <typename V, int N>
inline constexpr V kZeroLanes[N] = {};

// Loops over the lanes are unrolled only by four: GCC then vectorises them and keeps
// the running sums in vector registers; unrolled in full, it would carry them in
// scalars.

// One box over the positions [a, b) that just arrived, N lanes each, in[t] being
// position first + t. Writes the result of every window ending at p >= keep to
// out[p - keep], keep >= a. run: carried between calls, per lane.

// Integers: run is the window's sum, slid one position at a time.
template <int N, bool Blended, bool ExactQuotient>
LUMETRA_BLUR_TARGETS void IntegerBoxStep(const int32_t* __restrict in, int64_t first,
                                         int32_t length, int64_t a, int64_t b, int64_t keep,
                                         int32_t* __restrict run, int32_t* __restrict out,
                                         BoxScale<int32_t> scale) {
    int32_t p[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) p[i] = run[i];
    // Positions t in [from, to) of in, their results from out on; no branch inside,
    // so the running sums stay in registers.
    auto slide = [&](int64_t from, int64_t to, bool emit) {
        for (int64_t t = from; t < to; ++t) {
            const int32_t* __restrict x = in + t * N;
            const int32_t* __restrict gone = x - length * N;
#pragma GCC unroll 4
            for (int i = 0; i < N; ++i) p[i] = p[i] + x[i] - gone[i];
            if (!emit) continue;
            const int32_t* __restrict lo = gone + N;  // the window's first position
            int32_t* __restrict o = out + (t + first - keep) * N;
#pragma GCC unroll 4
            for (int i = 0; i < N; ++i) {
                o[i] = Scaled<Blended, ExactQuotient>(p[i], lo[i] + x[i], scale);
            }
        }
    };
    const int64_t wanted = std::clamp(keep - first, a - first, b - first);
    slide(a - first, wanted, false);
    slide(wanted, b - first, true);
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) run[i] = p[i];
}

// Float: run is the prefix sum of the current block, and a window's sum is the
// suffix sum of the block before plus that prefix; suffix holds the blocks' suffix
// sums, beside in, at least one block kept before the current one.
template <int N, bool Blended>
LUMETRA_BLUR_TARGETS void FloatBoxStep(const float* __restrict in, float* __restrict suffix,
                                       int64_t first, int32_t length, int64_t a, int64_t b,
                                       int64_t keep, float* __restrict run, float* __restrict out,
                                       BoxScale<float> scale) {
    float p[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) p[i] = run[i];
    // The result at t from the prefix sum and the suffix sum of the block before;
    // when the window is a block of its own (at the block's last position, `whole`),
    // the suffix is empty.
    auto emit = [&](int64_t t, int64_t whole) {
        const float* __restrict x = in + t * N;
        const int64_t low = t - length + 1;
        const float* __restrict lo = in + low * N;
        const float* __restrict s = t == whole ? kZeroLanes<float, N> : suffix + low * N;
        float* __restrict o = out + (t + first - keep) * N;
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i) o[i] = Scaled<Blended>(s[i] + p[i], lo[i] + x[i], scale);
    };
    const int64_t wanted = std::clamp(keep - first, a - first, b - first);
    for (int64_t t = a - first; t < b - first;) {
        // The positions from t to the end of its block, or to b.
        const int64_t start = t - t % length, whole = start + length - 1;
        const int64_t stop = std::min(b - first, start + length);
        if (t == start) {
#pragma GCC unroll 4
            for (int i = 0; i < N; ++i) p[i] = in[t * N + i];
            if (t >= wanted) emit(t, whole);
            ++t;
        }
        // Before the wanted results only the prefix sum moves.
        const int64_t from = std::clamp(wanted, t, stop);
        for (; t < from; ++t) {
#pragma GCC unroll 4
            for (int i = 0; i < N; ++i) p[i] = p[i] + in[t * N + i];
        }
        for (; t < stop; ++t) {
#pragma GCC unroll 4
            for (int i = 0; i < N; ++i) p[i] = p[i] + in[t * N + i];
            emit(t, whole);
        }
        if (stop == start + length) {  // the block is complete: its suffix sums
            float sum[N];
#pragma GCC unroll 4
            for (int i = 0; i < N; ++i) sum[i] = 0.0f;
            for (int64_t j = stop - 1; j >= start; --j) {
#pragma GCC unroll 4
                for (int i = 0; i < N; ++i) suffix[j * N + i] = sum[i] = in[j * N + i] + sum[i];
            }
        }
    }
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) run[i] = p[i];
}

template <typename V>
struct BoxStage {
    BlurBox box;
    BoxScale<V> scale;
    int64_t first;     // position of in[0], a block start
    int64_t end;       // the next position to arrive
    int64_t keep;      // windows ending before this give no result anyone wants
    int64_t capacity;  // positions in holds
    V* in;
    V* suffix;  // float only, beside in
    V* run;
};

template <typename V>
struct BoxChain {
    int count = 0;
    BoxStage<V> stages[3];
    V* results;  // the last box's, or the positions themselves when there is no box
};

inline int64_t StageCapacity(const BlurBox& box) { return 2 * box.length() + 4 * kChunk; }

// Values per lane a chain over `plan` needs as scratch.
template <typename V>
int64_t ChainScratch(const BlurPlan& plan) {
    constexpr int64_t arrays = std::is_integral_v<V> ? 1 : 2;  // in, and float's suffix
    int64_t values = kChunk;
    for (int k = 0; k < plan.count; ++k) values += arrays * StageCapacity(plan.boxes[k]) + 1;
    return values;
}

// A chain whose results are the positions [begin, end); it takes the positions
// [begin - plan.reach, end + plan.reach). full: the largest value it meets.
template <typename V, int N>
BoxChain<V> StartChain(const BlurPlan& plan, int32_t full, int64_t begin, V* scratch) {
    BoxChain<V> chain;
    chain.count = plan.count;
    chain.results = scratch;
    scratch += kChunk * N;
    int64_t later = plan.reach;
    for (int k = 0; k < plan.count; ++k) {
        BoxStage<V>& s = chain.stages[k];
        s.box = plan.boxes[k];
        s.scale = ScaleOf<V>(s.box, full);
        later -= s.box.reach;
        const int64_t length = s.box.length(), out_begin = begin - later;
        s.end = out_begin - s.box.reach;
        s.first = (FloorDiv(s.end, length) - 1) * length;  // a block of zeros before the line
        s.keep = out_begin + s.box.reach;
        s.capacity = StageCapacity(s.box);
        s.in = scratch;
        scratch += s.capacity * N;
        s.suffix = nullptr;
        if constexpr (!std::is_integral_v<V>) {
            s.suffix = scratch;
            scratch += s.capacity * N;
        }
        s.run = scratch;
        scratch += N;
        std::memset(s.in, 0, sizeof(V) * size_t((s.end - s.first) * N));
        std::memset(s.run, 0, sizeof(V) * N);
    }
    return chain;
}

// Makes room for `count` more positions, dropping all but the current block and
// the one before it.
template <typename V, int N>
void MakeRoom(BoxStage<V>& s, int64_t count) {
    if (s.end - s.first + count <= s.capacity) return;
    const int64_t length = s.box.length();
    const int64_t from = std::max(s.first, (FloorDiv(s.end, length) - 1) * length);
    const size_t bytes = sizeof(V) * size_t((s.end - from) * N);
    std::memmove(s.in, s.in + (from - s.first) * N, bytes);
    if (s.suffix) std::memmove(s.suffix, s.suffix + (from - s.first) * N, bytes);
    s.first = from;
}

// Where the next positions go, at most kChunk of them.
template <typename V, int N>
V* Intake(BoxChain<V>& chain) {
    if (chain.count == 0) return chain.results;
    BoxStage<V>& s = chain.stages[0];
    MakeRoom<V, N>(s, kChunk);
    return s.in + (s.end - s.first) * N;
}

// The positions [a, b) arrived: results from the first wanted one on go to out.
template <typename V, int N>
void Step(BoxStage<V>& s, int64_t a, int64_t b, V* out) {
    const int32_t length = s.box.length();
    const int64_t keep = std::max(a, s.keep);
    if constexpr (std::is_same_v<V, float>) {
        if (s.box.plain()) {
            FloatBoxStep<N, false>(s.in, s.suffix, s.first, length, a, b, keep, s.run, out,
                                   s.scale);
        } else {
            FloatBoxStep<N, true>(s.in, s.suffix, s.first, length, a, b, keep, s.run, out, s.scale);
        }
    } else {
        const int kind = (s.box.plain() ? 0 : 2) + (s.scale.exact_quotient ? 1 : 0);
        switch (kind) {
            case 0:
                IntegerBoxStep<N, false, false>(s.in, s.first, length, a, b, keep, s.run, out,
                                                s.scale);
                break;
            case 1:
                IntegerBoxStep<N, false, true>(s.in, s.first, length, a, b, keep, s.run, out,
                                               s.scale);
                break;
            case 2:
                IntegerBoxStep<N, true, false>(s.in, s.first, length, a, b, keep, s.run, out,
                                               s.scale);
                break;
            default:
                IntegerBoxStep<N, true, true>(s.in, s.first, length, a, b, keep, s.run, out,
                                              s.scale);
                break;
        }
    }
}

// `count` positions were written at Intake: every box takes its turn, and the
// results that came out go to sink(values, count).
template <typename V, int N, typename Sink>
void Advance(BoxChain<V>& chain, int64_t count, Sink& sink) {
    for (int k = 0; k < chain.count && count > 0; ++k) {
        BoxStage<V>& s = chain.stages[k];
        const int64_t a = s.end, b = s.end + count;
        s.end = b;
        count = std::max<int64_t>(0, b - std::max(a, s.keep));
        V* out = chain.results;
        if (k + 1 < chain.count) {
            BoxStage<V>& next = chain.stages[k + 1];
            MakeRoom<V, N>(next, count);
            out = next.in + (next.end - next.first) * N;
        }
        Step<V, N>(s, a, b, out);
    }
    if (count > 0) sink(static_cast<const V*>(chain.results), count);
}

}  // namespace lumetra
