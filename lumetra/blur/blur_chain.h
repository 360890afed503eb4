// The boxes of one direction, run along a line for N lanes side by side (N rows
// or N columns): positions arrive a chunk at a time, each box turns them into
// results at once and writes those straight into the next box's intake. Here the
// chain and its scratch; the box steps, built for each instruction set, in
// blur_boxes-inl.h. How the engine uses it, and its words: the top of blur.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "lumetra/blur/blur_plan.h"
#include "lumetra/floor_div.h"

namespace lumetra {

// Positions the passes gather and hand to a chain at once. The whole-chunk turns
// (lumetra/blur/blur_turn-inl.h) step through a chunk kTurnStep positions at a
// time with no remainder: a chunk of 40 made them write past the chain's intake.
constexpr int64_t kChunk = 64;
constexpr int64_t kTurnStep = 16;
static_assert(kChunk % kTurnStep == 0, "whole-chunk turns take kTurnStep positions at a time");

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

// n / weight_sum for n >= 0: an integer box's weighted sum plus half its weight sum,
// so rounded half up. Where the float quotient is not known exact, it is off by one
// at most (it is at most 65535) and the remainder corrects it.
template <bool ExactQuotient>
inline int32_t Quotient(int32_t n, BoxScale<int32_t> s) {
    int32_t q = int32_t(float(n) * s.inverse);
    if (ExactQuotient) return q;
    int32_t r = n - q * s.weight_sum;
    q += r >= s.weight_sum ? 1 : 0;
    q -= r < 0 ? 1 : 0;
    return q;
}

// sum: the window's plain sum; ends: its two end values, which a blended box weighs
// less.
template <bool Blended>
inline float Scaled(float sum, float ends, BoxScale<float> s) {
    float n = Blended ? s.quantum * sum - s.rest * ends : sum;
    return n / s.weight_sum;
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
        if constexpr (std::is_integral_v<V>) std::fill_n(s.run, N, s.scale.half);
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

}  // namespace lumetra
