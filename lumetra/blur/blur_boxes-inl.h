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

namespace hn = hwy::HWY_NAMESPACE;

// The N lanes of a position as vectors of this instruction set: the running sums of
// a box stay in registers, one array of vectors whose size is known here.
template <typename V, int N>
struct Lanes {
    using D = hn::ScalableTag<V>;
    using Vec = hn::Vec<D>;
    static constexpr int kWidth = int(hn::MaxLanes(D()));
    static constexpr int kVectors = N / kWidth;
    static_assert(N % kWidth == 0);
    using Row = Vec[kVectors];

    static void Load(Row& r, const V* p) {
        for (int v = 0; v < kVectors; ++v) r[v] = hn::LoadU(D(), p + v * kWidth);
    }
    static void Store(const Row& r, V* p) {
        for (int v = 0; v < kVectors; ++v) hn::StoreU(r[v], D(), p + v * kWidth);
    }
    static Vec At(const V* p, int v) { return hn::LoadU(D(), p + v * kWidth); }
};

// One box over the positions [a, b) that just arrived, N lanes each, in[t] being
// position first + t. Writes the result of every window ending at p >= keep to
// out[p - keep], keep >= a. run: carried between calls, per lane.

// Integers: run is the window's sum (times the quantum, for a blended box) plus half
// the weight sum, slid one position at a time; the quotient as Quotient gives it.
template <int N, bool Blended, bool ExactQuotient>
void IntegerBoxStep(const int32_t* __restrict in, int64_t first, int32_t length, int64_t a,
                    int64_t b, int64_t keep, int32_t* __restrict run, int32_t* __restrict out,
                    BoxScale<int32_t> scale) {
    using L = Lanes<int32_t, N>;
    const typename L::D d;
    const hn::Rebind<float, typename L::D> df;
    const auto quantum = hn::Set(d, scale.quantum), rest = hn::Set(d, scale.rest);
    const auto weight = hn::Set(d, scale.weight_sum);
    const auto inverse = hn::Set(df, scale.inverse);
    typename L::Row p;
    L::Load(p, run);
    // Positions t in [from, to) of in, their results from out on; no branch inside,
    // so the running sums stay in registers.
    auto slide = [&](int64_t from, int64_t to, bool emit) {
        for (int64_t t = from; t < to; ++t) {
            const int32_t* __restrict x = in + t * N;
            const int32_t* __restrict gone = x - length * N;
            for (int v = 0; v < L::kVectors; ++v) {
                const auto step = hn::Sub(L::At(x, v), L::At(gone, v));
                p[v] = hn::Add(p[v], Blended ? hn::Mul(quantum, step) : step);
            }
            if (!emit) continue;
            const int32_t* __restrict lo = gone + N;  // the window's first position
            int32_t* __restrict o = out + (t + first - keep) * N;
            for (int v = 0; v < L::kVectors; ++v) {
                auto n = p[v];
                if constexpr (Blended) {
                    n = hn::Sub(n, hn::Mul(rest, hn::Add(L::At(lo, v), L::At(x, v))));
                }
                auto q = hn::ConvertTo(d, hn::Mul(hn::ConvertTo(df, n), inverse));
                if constexpr (!ExactQuotient) {
                    const auto r = hn::Sub(n, hn::Mul(q, weight));
                    const auto at_least = hn::Gt(r, hn::Sub(weight, hn::Set(d, 1)));
                    q = hn::Sub(q, hn::VecFromMask(d, at_least));                // + 1
                    q = hn::Add(q, hn::VecFromMask(d, hn::Lt(r, hn::Zero(d))));  // - 1
                }
                hn::StoreU(q, d, o + v * L::kWidth);
            }
        }
    };
    const int64_t wanted = std::clamp(keep - first, a - first, b - first);
    slide(a - first, wanted, false);
    slide(wanted, b - first, true);
    L::Store(p, run);
}

// Float: run is the prefix sum of the current block, and a window's sum is the
// suffix sum of the block before plus that prefix; suffix holds the blocks' suffix
// sums, beside in, at least one block kept before the current one. A result is
// (quantum x sum - rest x ends) / weight_sum, or sum / weight_sum for a plain box.
template <int N, bool Blended>
void FloatBoxStep(const float* __restrict in, float* __restrict suffix, int64_t first,
                  int32_t length, int64_t a, int64_t b, int64_t keep, float* __restrict run,
                  float* __restrict out, BoxScale<float> scale) {
    using L = Lanes<float, N>;
    const typename L::D d;
    const auto quantum = hn::Set(d, scale.quantum), rest = hn::Set(d, scale.rest);
    const auto weight = hn::Set(d, scale.weight_sum);
    typename L::Row p;
    L::Load(p, run);
    // The result at t from the prefix sum and the suffix sum of the block before;
    // when the window is a block of its own (at the block's last position, `whole`),
    // the suffix is empty.
    auto emit = [&](int64_t t, int64_t whole) {
        const float* __restrict x = in + t * N;
        const int64_t low = t - length + 1;
        const float* __restrict lo = in + low * N;
        const float* __restrict s = suffix + low * N;
        float* __restrict o = out + (t + first - keep) * N;
        for (int v = 0; v < L::kVectors; ++v) {
            auto n = hn::Add(t == whole ? hn::Zero(d) : L::At(s, v), p[v]);
            if constexpr (Blended) {
                n = hn::Sub(hn::Mul(quantum, n), hn::Mul(rest, hn::Add(L::At(lo, v), L::At(x, v))));
            }
            hn::StoreU(hn::Div(n, weight), d, o + v * L::kWidth);
        }
    };
    const int64_t wanted = std::clamp(keep - first, a - first, b - first);
    for (int64_t t = a - first; t < b - first;) {
        // The positions from t to the end of its block, or to b.
        const int64_t start = t - t % length, whole = start + length - 1;
        const int64_t stop = std::min(b - first, start + length);
        if (t == start) {
            L::Load(p, in + t * N);
            if (t >= wanted) emit(t, whole);
            ++t;
        }
        // Before the wanted results only the prefix sum moves.
        const int64_t from = std::clamp(wanted, t, stop);
        for (; t < from; ++t) {
            for (int v = 0; v < L::kVectors; ++v) p[v] = hn::Add(p[v], L::At(in + t * N, v));
        }
        for (; t < stop; ++t) {
            for (int v = 0; v < L::kVectors; ++v) p[v] = hn::Add(p[v], L::At(in + t * N, v));
            emit(t, whole);
        }
        if (stop == start + length) {  // the block is complete: its suffix sums
            typename L::Row sum;
            for (auto& v : sum) v = hn::Zero(d);
            for (int64_t j = stop - 1; j >= start; --j) {
                for (int v = 0; v < L::kVectors; ++v) {
                    sum[v] = hn::Add(L::At(in + j * N, v), sum[v]);
                }
                L::Store(sum, suffix + j * N);
            }
        }
    }
    L::Store(p, run);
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
