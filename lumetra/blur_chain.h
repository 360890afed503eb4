// The boxes of one direction, run along a line for N lanes side by side (N rows
// or N columns): positions arrive in order, each box works a block at a time.
//
// A box of length L sums its window [x - r, x + r] as the suffix of one block plus
// the prefix of the next, blocks of L positions at multiples of L in layer
// coordinates; in float that order is what makes a result depend only on the values
// within the window and on the pixel's place in the layer. Integers are exact
// whatever the order; each box rounds half up to the depth's scale.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "lumetra/blur_plan.h"

namespace lumetra {

// What turns a box's sum into a value again.
template <typename V>
struct BoxScale;

template <>
struct BoxScale<int32_t> {
    int32_t quantum, rest, weight_sum, half;
    float inverse;  // estimate only; the remainder corrects it
};

template <>
struct BoxScale<float> {
    float quantum, rest, weight_sum;
};

template <typename V>
BoxScale<V> ScaleOf(const BlurBox& box) {
    if constexpr (std::is_same_v<V, float>) {
        return {float(box.quantum), float(box.quantum - box.end_weight), float(box.weight_sum)};
    } else {
        return {box.quantum, box.quantum - box.end_weight, box.weight_sum, box.weight_sum / 2,
                1.0f / float(box.weight_sum)};
    }
}

// sum: the window's plain sum; ends: its two end values, which a blended box weighs
// less. The quotient is at most 65535, so the float estimate is off by one at most.
template <bool Blended>
inline int32_t Scaled(int32_t sum, int32_t ends, BoxScale<int32_t> s) {
    int32_t n = (Blended ? s.quantum * sum - s.rest * ends : sum) + s.half;
    int32_t q = int32_t(float(n) * s.inverse);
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

// window: the previous block then the current one, L positions each; suffix: the
// previous block's suffix sums, L + 1 of them ending in 0. out[j] is the box at the
// position whose window ends at the current block's j-th position.
template <typename V, int N, bool Blended>
void EmitBlock(const V* __restrict window, const V* __restrict suffix, V* __restrict out,
               int32_t length, BoxScale<V> scale) {
    const V* __restrict block = window + length * N;
    V prefix[N];
    for (int i = 0; i < N; ++i) prefix[i] = block[i];
    for (int32_t j = 0; j < length; ++j) {
        if (j > 0) {
            for (int i = 0; i < N; ++i) prefix[i] = prefix[i] + block[j * N + i];
        }
        for (int i = 0; i < N; ++i) {
            V sum = suffix[(j + 1) * N + i] + prefix[i];
            V ends = window[(j + 1) * N + i] + block[j * N + i];
            out[j * N + i] = Scaled<Blended>(sum, ends, scale);
        }
    }
}

template <typename V, int N>
void SuffixSums(const V* __restrict block, V* __restrict suffix, int32_t length) {
    for (int i = 0; i < N; ++i) suffix[length * N + i] = V(0);
    for (int32_t j = length - 1; j >= 0; --j) {
        for (int i = 0; i < N; ++i) suffix[j * N + i] = block[j * N + i] + suffix[(j + 1) * N + i];
    }
}

template <typename V>
struct BoxStage {
    BlurBox box;
    BoxScale<V> scale;
    int64_t block;               // index of the block being filled
    int32_t fill;                // positions of it received
    int64_t out_begin, out_end;  // positions this box hands on
    V* window;                   // 2 L x N
    V* suffix;                   // (L + 1) x N
    V* out;                      // L x N
};

template <typename V>
struct BoxChain {
    int count = 0;
    BoxStage<V> stages[3];
};

// Values per lane a chain over `plan` needs as scratch.
inline int64_t ChainScratch(const BlurPlan& plan) {
    int64_t values = 0;
    for (int k = 0; k < plan.count; ++k) values += 4 * int64_t(plan.boxes[k].length()) + 1;
    return values;
}

// A chain whose last box hands on the positions [begin, end); its first box takes
// [begin - plan.reach, end + plan.reach).
template <typename V, int N>
BoxChain<V> StartChain(const BlurPlan& plan, int64_t begin, int64_t end, V* scratch) {
    BoxChain<V> chain;
    chain.count = plan.count;
    int64_t later = plan.reach;
    for (int k = 0; k < plan.count; ++k) {
        BoxStage<V>& s = chain.stages[k];
        s.box = plan.boxes[k];
        s.scale = ScaleOf<V>(s.box);
        int32_t length = s.box.length();
        later -= s.box.reach;
        s.out_begin = begin - later;
        s.out_end = end + later;
        int64_t first = s.out_begin - s.box.reach;
        s.block = FloorDiv(first, length);
        s.fill = int32_t(first - s.block * length);
        s.window = scratch;
        s.suffix = s.window + 2 * length * N;
        s.out = s.suffix + (length + 1) * N;
        scratch = s.out + length * N;
        std::memset(s.window, 0, sizeof(V) * size_t(3 * length + 1) * N);
    }
    return chain;
}

template <typename V, int N, typename Sink>
void Push(BoxChain<V>& chain, int k, const V* values, int64_t count, Sink& sink);

template <typename V, int N, typename Sink>
void ProcessBlock(BoxChain<V>& chain, int k, Sink& sink) {
    BoxStage<V>& s = chain.stages[k];
    int32_t length = s.box.length();
    int64_t first = s.block * length - s.box.reach;  // position of out[0]
    int64_t a = std::max<int64_t>(0, s.out_begin - first);
    int64_t b = std::min<int64_t>(length, s.out_end - first);
    if (a < b) {
        if (s.box.plain()) {
            EmitBlock<V, N, false>(s.window, s.suffix, s.out, length, s.scale);
        } else {
            EmitBlock<V, N, true>(s.window, s.suffix, s.out, length, s.scale);
        }
        Push<V, N>(chain, k + 1, s.out + a * N, b - a, sink);
    }
    SuffixSums<V, N>(s.window + length * N, s.suffix, length);
    std::memcpy(s.window, s.window + length * N, sizeof(V) * size_t(length) * N);
    ++s.block;
    s.fill = 0;
}

// Hands `count` positions of N lanes each to box k, or to the sink after the last box.
template <typename V, int N, typename Sink>
void Push(BoxChain<V>& chain, int k, const V* values, int64_t count, Sink& sink) {
    if (k == chain.count) {
        sink(values, count);
        return;
    }
    BoxStage<V>& s = chain.stages[k];
    int32_t length = s.box.length();
    while (count > 0) {
        int64_t take = std::min<int64_t>(count, length - s.fill);
        std::memcpy(s.window + (length + s.fill) * N, values, sizeof(V) * size_t(take) * N);
        s.fill += int32_t(take);
        values += take * N;
        count -= take;
        if (s.fill == length) ProcessBlock<V, N>(chain, k, sink);
    }
}

// After the last position: the blocks still open, zero beyond the line.
template <typename V, int N, typename Sink>
void Finish(BoxChain<V>& chain, Sink& sink) {
    for (int k = 0; k < chain.count; ++k) {
        BoxStage<V>& s = chain.stages[k];
        if (s.fill == 0) continue;
        int32_t length = s.box.length();
        std::memset(s.window + (length + s.fill) * N, 0, sizeof(V) * size_t(length - s.fill) * N);
        ProcessBlock<V, N>(chain, k, sink);
    }
}

}  // namespace lumetra
