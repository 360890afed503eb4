// The box steps of a chain (lumetra/blur/blur_chain.h), built once for each
// instruction set the engine dispatches to: plain loops that the compiler
// vectorises for that set. Every build gives the same bits: integers are exact, and
// float is built without fused multiply-add (lumetra/blur/CMakeLists.txt).
#if defined(LUMETRA_BLUR_BOXES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef LUMETRA_BLUR_BOXES_INL_H_
#undef LUMETRA_BLUR_BOXES_INL_H_
#else
#define LUMETRA_BLUR_BOXES_INL_H_
#endif

#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "lumetra/blur/blur_chain.h"

HWY_BEFORE_NAMESPACE();
namespace lumetra {
namespace HWY_NAMESPACE {

template <typename V, int N>
inline constexpr V kZeroLanes[N] = {};

// Loops over the lanes are unrolled only by four: GCC then vectorises them and keeps
// the running sums in vector registers; unrolled in full, it would carry them in
// scalars.

// One box over the positions [a, b) that just arrived, N lanes each, in[t] being
// position first + t. Writes the result of every window ending at p >= keep to
// out[p - keep], keep >= a. run: carried between calls, per lane.

// Integers: run is the window's sum (times the quantum, for a blended box) plus half
// the weight sum, slid one position at a time.
template <int N, bool Blended, bool ExactQuotient>
void IntegerBoxStep(const int32_t* __restrict in, int64_t first, int32_t length, int64_t a,
                    int64_t b, int64_t keep, int32_t* __restrict run, int32_t* __restrict out,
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
            for (int i = 0; i < N; ++i) {
                p[i] = Blended ? p[i] + scale.quantum * (x[i] - gone[i]) : p[i] + x[i] - gone[i];
            }
            if (!emit) continue;
            const int32_t* __restrict lo = gone + N;  // the window's first position
            int32_t* __restrict o = out + (t + first - keep) * N;
#pragma GCC unroll 4
            for (int i = 0; i < N; ++i) {
                const int32_t n = Blended ? p[i] - scale.rest * (lo[i] + x[i]) : p[i];
                o[i] = Quotient<ExactQuotient>(n, scale);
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
void FloatBoxStep(const float* __restrict in, float* __restrict suffix, int64_t first,
                  int32_t length, int64_t a, int64_t b, int64_t keep, float* __restrict run,
                  float* __restrict out, BoxScale<float> scale) {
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

}  // namespace HWY_NAMESPACE
}  // namespace lumetra
HWY_AFTER_NAMESPACE();

#endif  // LUMETRA_BLUR_BOXES_INL_H_
