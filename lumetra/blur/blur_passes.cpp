// The passes of the blur (steps 1 to 6 at the top of lumetra/blur/blur.cpp), built
// once for each instruction set by Highway's foreach_target, and the choice among
// them at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lumetra/blur/blur_passes.cpp"
#include <hwy/cache_control.h>
#include <hwy/foreach_target.h>  // before highway.h
#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "lumetra/blur/blur_boxes-inl.h"
#include "lumetra/blur/blur_chain.h"
#include "lumetra/blur/blur_job.h"
#include "lumetra/blur/blur_targets.h"
#include "lumetra/blur/blur_turn-inl.h"

HWY_BEFORE_NAMESPACE();
namespace lumetra {
namespace HWY_NAMESPACE {
namespace {

constexpr int64_t kPrefetch = 256;  // pixels ahead that the across pass asks for

// Alpha into a pixel whose color stays. The integer depths write the pixel as one
// little-endian word, alpha its lowest sample: that vectorises, a lone sample does not.
template <typename T>
inline void PutAlpha(T* pixel, Value<T> alpha) {
    if constexpr (std::is_same_v<T, float>) {
        pixel[0] = alpha;
    } else {
        static_assert(std::endian::native == std::endian::little);
        using Word = std::conditional_t<sizeof(T) == 1, uint32_t, uint64_t>;
        Word word;
        std::memcpy(&word, pixel, sizeof word);
        word = (word & ~Word(std::numeric_limits<T>::max())) | Word(uint32_t(alpha));
        std::memcpy(pixel, &word, sizeof word);
    }
}

// Grown, never shrunk: after the first frames no pass allocates.
template <typename V>
V* ThreadScratch(int64_t count) {
    thread_local std::vector<V> scratch;
    if (int64_t(scratch.size()) < count) scratch.resize(size_t(count));
    return scratch.data();
}

// Alpha of N rows (null: transparent) at positions [p, p + count), count at most
// kChunk, position-major. A whole chunk inside src is turned in vectors; the rest
// in the samples' own width, then widened.
template <typename T, int N>
void GatherAcross(const T* const* rows, const IntRect& src, int64_t p, int64_t count,
                  Value<T>* __restrict out) {
    // The positions inside src.
    const int64_t begin = std::max<int64_t>(p, src.left);
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(p + count, src.right) - begin);
    if constexpr (N == kBundleRows && kTurnsInVectors) {
        if (n == kChunk) {
            // Transparent rows read zeros.
            alignas(64) static constexpr T kZeros[4 * kChunk] = {};
            const uint8_t* at[N];
            for (int i = 0; i < N; ++i) {
                at[i] = reinterpret_cast<const uint8_t*>(rows[i] ? rows[i] + 4 * (p - src.left)
                                                                 : kZeros);
                // Sixteen rows at once are more streams than the hardware follows on
                // its own.
                if (!rows[i]) continue;
                const uint8_t* ahead = at[i] + 4 * sizeof(T) * kPrefetch;
                for (size_t b = 0; b < 4 * sizeof(T) * kChunk; b += 64) {
                    __builtin_prefetch(ahead + b);
                }
            }
            GatherChunk<T>(at, out);
            return;
        }
    }
    T lines[N * kChunk];
    const int64_t skip = std::clamp<int64_t>(begin - p, 0, count);
    for (int i = 0; i < N; ++i) {
        T* __restrict line = lines + i * kChunk;
        if (!rows[i] || n == 0) {
            std::fill_n(line, kChunk, T(0));
            continue;
        }
        std::fill_n(line, skip, T(0));
        const T* __restrict row = rows[i] + 4 * (begin - src.left);
        const T* ahead = row + 4 * kPrefetch;
        for (int64_t b = 0; b < 4 * int64_t(sizeof(T)) * kChunk; b += 64) {
            __builtin_prefetch(reinterpret_cast<const char*>(ahead) + b);
        }
        for (int64_t x = 0; x < n; ++x) line[skip + x] = T(Sanitized(row[4 * x]));
        std::fill_n(line + skip + n, kChunk - skip - n, T(0));
    }
    if constexpr (std::is_same_v<T, Value<T>>) {
        for (int64_t x = 0; x < kChunk; ++x) {
            for (int64_t i = 0; i < N; ++i) out[x * N + i] = lines[i * kChunk + x];
        }
    } else {
        T turned[N * kChunk];
        for (int64_t x = 0; x < kChunk; ++x) {
            for (int64_t i = 0; i < N; ++i) turned[x * N + i] = lines[i * kChunk + x];
        }
        for (int64_t k = 0; k < N * kChunk; ++k) out[k] = Value<T>(turned[k]);
    }
}

// count positions of N rows, position-major, into the rows of the plane at
// [x, x + count): a whole chunk turned in vectors; the rest narrowed, then turned
// back in the samples' own width.
template <typename T, int N>
void StoreBundle(const Value<T>* __restrict values, int64_t count, int64_t width,
                 T* __restrict rows) {
    if constexpr (N == kBundleRows && kTurnsInVectors) {
        if (count == kChunk) {
            StoreChunk<T>(values, width, rows);
            return;
        }
    }
    T narrow[kChunk * N];
    for (int64_t k = 0; k < count * N; ++k) narrow[k] = T(values[k]);
    std::fill(narrow + count * N, narrow + kChunk * N, T(0));
    T lines[N * kChunk];
    for (int64_t i = 0; i < N; ++i) {
        for (int64_t x = 0; x < kChunk; ++x) lines[i * kChunk + x] = narrow[x * N + i];
    }
    for (int64_t i = 0; i < N; ++i) {
        T* __restrict row = rows + i * width;
        for (int64_t x = 0; x < count; ++x) row[x] = lines[i * kChunk + x];
    }
}

template <typename T>
void AcrossBundle(const Job<T>& job, int64_t first) {
    using V = Value<T>;
    constexpr int N = kBundleRows;
    const T* src_rows[N] = {};
    for (int i = 0; i < N; ++i) {
        if (HasRow(job.plane_bounds, first + i) && HasRow(job.src_bounds, first + i)) {
            src_rows[i] = RowOf<const T>(job.src, first + i);
        }
    }
    V* scratch = ThreadScratch<V>(ChainScratch<V>(job.across) * N);
    const IntRect& dst = job.dst_bounds;
    BoxChain<V> chain = StartChain<V, N>(job.across, kLargest<T>, dst.left, scratch);
    T* rows = PlaneRow(job, first);
    const int64_t width = Width(dst);
    int64_t x = 0;  // next dst column the sink writes
    auto sink = [&](const V* values, int64_t count) {
        StoreBundle<T, N>(values, count, width, rows + x);
        x += count;
    };
    const int64_t end = int64_t(dst.right) + job.across.reach;
    for (int64_t p = int64_t(dst.left) - job.across.reach; p < end; p += kChunk) {
        int64_t count = std::min<int64_t>(kChunk, end - p);
        GatherAcross<T, N>(src_rows, job.src_bounds, p, count, Intake<V, N>(chain));
        Advance<V, N>(chain, count, sink);
    }
}

// count rows of the plane from row on, `lanes` columns each, widened to N lanes.
template <typename T, int N>
void GatherRows(const T* __restrict row, int64_t width, int lanes, int64_t count,
                Value<T>* __restrict out) {
    // The next call's rows, each on a page of its own.
    for (int64_t j = 0; j < count; ++j) {
        const char* ahead = reinterpret_cast<const char*>(row + (kChunk + j) * width);
        for (int64_t b = 0; b < int64_t(sizeof(T)) * N; b += 64) __builtin_prefetch(ahead + b);
    }
    for (int64_t j = 0; j < count; ++j, row += width) {
        Value<T>* __restrict o = out + j * N;
        if (lanes == N) {
            for (int64_t i = 0; i < N; ++i) o[i] = Value<T>(row[i]);
            continue;
        }
        std::fill_n(o, N, Value<T>(0));
        for (int64_t i = 0; i < lanes; ++i) o[i] = Value<T>(row[i]);
    }
}

template <typename T, int N>
void StorePlaneRow(const Value<T>* __restrict values, int lanes, T* __restrict row) {
    for (int i = 0; i < lanes; ++i) row[i] = T(values[i]);
}

// One strip of columns walks down the plane and writes its results back in place:
// a row's result comes out only after the rows it reaches were read.
template <typename T>
void DownStrip(const Job<T>& job, int64_t column) {
    using V = Value<T>;
    constexpr int N = kStripColumns;
    const IntRect &dst = job.dst_bounds, &plane = job.plane_bounds;
    const int64_t width = Width(dst);
    const int lanes = int(std::min<int64_t>(N, width - column));
    V* scratch = ThreadScratch<V>(ChainScratch<V>(job.down) * N);
    BoxChain<V> chain = StartChain<V, N>(job.down, kLargest<T>, dst.top, scratch);
    int64_t y = dst.top;  // next row the sink writes
    auto sink = [&](const V* values, int64_t count) {
        for (int64_t j = 0; j < count; ++j, ++y) {
            StorePlaneRow<T, N>(values + j * N, lanes, PlaneRow(job, y) + column);
        }
    };
    auto zeros = [&](int64_t count) {
        for (int64_t done = 0; done < count;) {
            int64_t n = std::min(kChunk, count - done);
            std::fill_n(Intake<V, N>(chain), n * N, V(0));
            Advance<V, N>(chain, n, sink);
            done += n;
        }
    };
    const int64_t begin = int64_t(dst.top) - job.down.reach;
    const int64_t end = int64_t(dst.bottom) + job.down.reach;
    zeros(plane.top - begin);
    for (int64_t p = plane.top; p < plane.bottom; p += kChunk) {
        int64_t count = std::min<int64_t>(kChunk, plane.bottom - p);
        GatherRows<T, N>(PlaneRow(job, p) + column, width, lanes, count, Intake<V, N>(chain));
        Advance<V, N>(chain, count, sink);
    }
    zeros(end - plane.bottom);
}

// Where a merged pixel's color comes from.
enum class Color { kKept, kFromSrc, kBlack };

#if HWY_TARGET == HWY_SCALAR
template <typename T, Color kColor>
int64_t StreamPixels(T*, const T*, const T*, int64_t, int64_t&) {
    return 0;
}
#else
// Pixels from `out` on with color from src or black and alpha from the plane, whole
// vectors stored past the caches, so their lines are not read before they are
// written. Starts where out is aligned to a vector; returns the pixels done, a run
// from out + skip, through `skip`.
template <typename T, Color kColor>
int64_t StreamPixels(T* __restrict out, const T* __restrict src, const T* __restrict alpha,
                     int64_t count, int64_t& skip) {
    namespace hn = hwy::HWY_NAMESPACE;
    // The integer depths move pixels as words (alpha the lowest sample), float as
    // samples, a pixel a block.
    using Word = std::conditional_t<sizeof(T) == 1, uint32_t,
                                    std::conditional_t<sizeof(T) == 2, uint64_t, float>>;
    const hn::ScalableTag<Word> d;
    constexpr int64_t kPixels = std::is_same_v<T, float> ? 4 : 1;  // vectors a step
    const int64_t per_step = int64_t(hn::Lanes(d)) * kPixels * int64_t(sizeof(Word)) /
                             int64_t(4 * sizeof(T));  // pixels a step
    const uintptr_t bytes = hn::Lanes(d) * sizeof(Word);
    const uintptr_t at = reinterpret_cast<uintptr_t>(out);
    skip = 0;
    if (at % (4 * sizeof(T)) != 0) return 0;
    skip = std::min<int64_t>(count, int64_t((bytes - at % bytes) % bytes / (4 * sizeof(T))));
    const int64_t steps = (count - skip) / per_step;
    T* o = out + 4 * skip;
    const T* s = src + 4 * skip;
    const T* a = alpha + skip;
    for (int64_t k = 0; k < steps; ++k, o += 4 * per_step, s += 4 * per_step, a += per_step) {
        if constexpr (std::is_same_v<T, float>) {
            // Alpha into the first sample of each block: four vectors of one load.
            const hn::RebindToSigned<decltype(d)> di;
            const auto first =
                hn::RebindMask(d, hn::Eq(hn::And(hn::Iota(di, 0), hn::Set(di, 3)), hn::Zero(di)));
            const auto alphas = hn::LoadU(d, a);
            const int64_t n = int64_t(hn::Lanes(d));
            for (int64_t v = 0; v < 4; ++v) {
                const auto index =
                    hn::Add(hn::ShiftRight<2>(hn::Iota(di, 0)), hn::Set(di, int32_t(v * n / 4)));
                const auto spread = hn::TableLookupLanes(alphas, hn::IndicesFromVec(d, index));
                const auto color =
                    kColor == Color::kFromSrc ? hn::LoadU(d, s + v * n) : hn::Zero(d);
                hn::Stream(hn::IfThenElse(first, spread, color), d, o + v * n);
            }
        } else {
            const hn::Rebind<T, decltype(d)> dt;
            auto word = [&] {
                if constexpr (sizeof(T) == 1) {
                    return hn::PromoteTo(d, hn::LoadU(dt, a));
                } else {
                    const hn::Rebind<uint32_t, decltype(d)> d32;
                    return hn::PromoteTo(d, hn::PromoteTo(d32, hn::LoadU(dt, a)));
                }
            }();
            if constexpr (kColor == Color::kFromSrc) {
                const auto color = hn::LoadU(d, reinterpret_cast<const Word*>(s));
                word = hn::Or(word,
                              hn::AndNot(hn::Set(d, Word(std::numeric_limits<T>::max())), color));
            }
            hn::Stream(word, d, reinterpret_cast<Word*>(o));
        }
    }
    return steps * per_step;
}
#endif

// Pixels with alpha from the plane. Whole pixel words for the integer depths, as
// in PutAlpha.
template <typename T, Color kColor>
void MergePixels(T* __restrict out, const T* __restrict src, const T* __restrict alpha,
                 int64_t count, bool stream) {
    int64_t skip = 0, streamed = 0;
    if constexpr (kColor != Color::kKept) {
        if (stream) streamed = StreamPixels<T, kColor>(out, src, alpha, count, skip);
    }
    for (int64_t i = 0; i < count; ++i) {
        if (i == skip) i += streamed;
        if (i == count) break;
        if constexpr (kColor == Color::kFromSrc)
            std::memcpy(out + 4 * i, src + 4 * i, 4 * sizeof(T));
        if constexpr (kColor == Color::kBlack) std::memset(out + 4 * i, 0, 4 * sizeof(T));
        PutAlpha(out + 4 * i, Value<T>(alpha[i]));
    }
}

// dst row y: alpha from the plane's row, color from src unless in place.
template <typename T>
void MergeRow(const Job<T>& job, int64_t y) {
    T* row = RowOf<T>(job.dst, y);
    const T* alpha = PlaneRow(job, y);
    const IntRect& dst = job.dst_bounds;
    const int64_t width = Width(dst);
    if (job.in_place) {
        MergePixels<T, Color::kKept>(row, nullptr, alpha, width, false);
        return;
    }
    // The columns that take src's color, [a, b) counted from dst's first.
    const bool covered = HasRow(job.covered, y);
    const int64_t a = covered ? job.covered.left - dst.left : 0;
    const int64_t b = covered ? job.covered.right - dst.left : 0;
    MergePixels<T, Color::kBlack>(row, nullptr, alpha, a, job.stream);
    if (b > a) {
        const T* src = RowOf<const T>(job.src, y) + 4 * (job.covered.left - job.src_bounds.left);
        MergePixels<T, Color::kFromSrc>(row + 4 * a, src, alpha + a, b - a, job.stream);
    }
    MergePixels<T, Color::kBlack>(row + 4 * b, nullptr, alpha + b, width - b, job.stream);
    if (job.stream) hwy::FlushStream();
}

template <typename T>
constexpr BlurPasses<T> kPasses = {&AcrossBundle<T>, &DownStrip<T>, &MergeRow<T>};

}  // namespace

const BlurKernels* Kernels() {
    static const BlurKernels kernels = {hwy::TargetName(HWY_TARGET), kPasses<uint8_t>,
                                        kPasses<uint16_t>, kPasses<float>};
    return &kernels;
}

}  // namespace HWY_NAMESPACE
}  // namespace lumetra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lumetra {

HWY_EXPORT(Kernels);

const BlurKernels& ChosenKernels() { return *HWY_DYNAMIC_DISPATCH(Kernels)(); }

namespace {

#ifdef HWY_COMPILE_ONLY_STATIC
// One set, the architecture's baseline, picked at compile time: no choice to make.
int64_t SetsHere() { return HWY_STATIC_TARGET; }
void ChooseAmong(int64_t) {}
#else
// The processor's sets, read before any is forced (forcing changes what Highway
// reports).
int64_t SetsHere() {
    static const int64_t here = hwy::SupportedTargets();
    return here;
}
void ChooseAmong(int64_t sets) { hwy::SetSupportedTargetsForTest(sets); }
#endif

}  // namespace

std::vector<BlurTarget> BlurTargets() {
    std::vector<BlurTarget> targets;
    // Lower bits are better sets.
    for (int64_t left = HWY_TARGETS; left != 0; left &= left - 1) {
        const int64_t target = left & -left;
        targets.push_back({target, hwy::TargetName(target), (SetsHere() & target) != 0});
    }
    return targets;
}

const char* ChosenBlurTarget() { return ChosenKernels().target; }

bool ForceBlurTarget(int64_t id) {
    if (id != 0 && (id & HWY_TARGETS & SetsHere()) != id) return false;
    ChooseAmong(id);
    return true;
}

}  // namespace lumetra
#endif
