// The boxes of one direction, run along a line for N lanes side by side (N rows
// or N columns). Positions arrive a chunk at a time; each box turns them into
// results at once and writes those straight into the next box's input.
//
// Integer boxes keep a sliding sum of their window: exact, whatever the order. A
// float box of length L sums its window [x - r, x + r] as the suffix of one block
// plus the prefix of the next, blocks of L positions at multiples of L in layer
// coordinates: so a result depends only on the values within the window and on the
// pixel's place in the layer, never on where a line starts. Integers round half up
// to the depth's scale after every box.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "lumetra/blur/blur_plan.h"

// The hot loops are built for AVX2 too and picked when the processor has it. Not
// FMA: a fused multiply-add would round float differently from the plain build.
#if defined(__clang__)
#define LUMETRA_BLUR_TARGETS  // clang cannot clone templates yet: one plain build
#elif defined(__SANITIZE_THREAD__)
#define LUMETRA_BLUR_TARGETS  // the clone resolver runs before ThreadSanitizer is up
#else
#define LUMETRA_BLUR_TARGETS __attribute__((target_clones("avx2", "default")))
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
    float inverse;  // 1 / weight_sum rounded up
    bool estimate;  // the float quotient is exact for every sum of this box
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
        bool estimate = (int64_t(full) + 1) * box.weight_sum < (int64_t(1) << 22);
        return {box.quantum,    box.quantum - box.end_weight,
                box.weight_sum, box.weight_sum / 2,
                inverse,        estimate};
    }
}

// sum: the window's plain sum; ends: its two end values, which a blended box weighs
// less. Rounded half up. Beyond the estimate's range the quotient, at most 65535,
// is off by one at most and the remainder corrects it.
template <bool Blended, bool Estimate>
inline int32_t Scaled(int32_t sum, int32_t ends, BoxScale<int32_t> s) {
    int32_t n = (Blended ? s.quantum * sum - s.rest * ends : sum) + s.half;
    int32_t q = int32_t(float(n) * s.inverse);
    if (Estimate) return q;
    int32_t r = n - q * s.weight_sum;
    q += r >= s.weight_sum ? 1 : 0;
    q -= r < 0 ? 1 : 0;
    return q;
}

template <bool Blended, bool Estimate>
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
// position first + t, with at least one block kept before the current one.
// Writes the result of every window ending at p >= keep to out[p - keep], keep >=
// a. run: the window's sum (integers) or the current block's prefix sum (float),
// carried between calls; suffix: the float blocks' suffix sums, beside in.
template <typename V, int N, bool Blended, bool Estimate>
LUMETRA_BLUR_TARGETS void BoxStep(const V* __restrict in, V* __restrict suffix, int64_t first,
                                  int32_t length, int64_t a, int64_t b, int64_t keep,
                                  V* __restrict run, V* __restrict out, BoxScale<V> scale) {
    V p[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) p[i] = run[i];
    // Positions t in [from, to) of in, their results from out on; no branch inside,
    // so the running sums stay in registers.
    auto slide = [&](int64_t from, int64_t to, bool emit) {
        for (int64_t t = from; t < to; ++t) {
            const V* __restrict x = in + t * N;
            const V* __restrict gone = x - length * N;
#pragma GCC unroll 4
            for (int i = 0; i < N; ++i) p[i] = p[i] + x[i] - gone[i];
            if (!emit) continue;
            const V* __restrict lo = gone + N;  // the window's first position
            V* __restrict o = out + (t + first - keep) * N;
#pragma GCC unroll 4
            for (int i = 0; i < N; ++i) o[i] = Scaled<Blended, Estimate>(p[i], lo[i] + x[i], scale);
        }
    };
    // A float result from the running prefix sum at t and the suffix sum of the
    // block before; when the window is a block of its own (at the block's last
    // position, `whole`), the suffix is empty.
    auto emit = [&](int64_t t, int64_t whole) {
        const V* __restrict x = in + t * N;
        const int64_t low = t - length + 1;
        const V* __restrict lo = in + low * N;
        const V* __restrict s = t == whole ? kZeroLanes<V, N> : suffix + low * N;
        V* __restrict o = out + (t + first - keep) * N;
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i)
            o[i] = Scaled<Blended, Estimate>(s[i] + p[i], lo[i] + x[i], scale);
    };
    const int64_t wanted = std::clamp(keep - first, a - first, b - first);
    if constexpr (std::is_integral_v<V>) {
        slide(a - first, wanted, false);
        slide(wanted, b - first, true);
    } else {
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
                V sum[N];
#pragma GCC unroll 4
                for (int i = 0; i < N; ++i) sum[i] = V(0);
                for (int64_t j = stop - 1; j >= start; --j) {
#pragma GCC unroll 4
                    for (int i = 0; i < N; ++i) {
                        suffix[j * N + i] = sum[i] = in[j * N + i] + sum[i];
                    }
                }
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
    auto run = [&](auto blended, auto estimate) {
        BoxStep<V, N, decltype(blended)::value, decltype(estimate)::value>(
            s.in, s.suffix, s.first, length, a, b, keep, s.run, out, s.scale);
    };
    const bool estimate = [&] {
        if constexpr (std::is_same_v<V, float>) {
            return false;
        } else {
            return s.scale.estimate;
        }
    }();
    if (s.box.plain()) {
        estimate ? run(std::false_type(), std::true_type())
                 : run(std::false_type(), std::false_type());
    } else {
        estimate ? run(std::true_type(), std::true_type())
                 : run(std::true_type(), std::false_type());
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
