// The blur engine. The one place its working is told; blur.h gives its contract,
// blur_plan.h the boxes of a radius, blur_chain.h runs them along a line.
//
// From src rows to dst, one blur: three steps one after another, each run on the
// host's threads: across (1-3), down (4-5) and merge (6).
//  1. across, per bundle of 16 layer rows: a chunk of 64 positions at a time, the
//     alpha of the 16 rows (0 outside src) is read and turned, position-major,
//     in[x * 16 + i] for row i at position x, so the 16 rows are 16 lanes (a chunk
//     wholly inside src in 16 x 16 blocks of vectors, blur_turn.h);
//  2. the across boxes slide along x, all lanes at once, rounding after each box;
//  3. their results are turned back (whole chunks in vectors too) and stored as the
//     bundle's 16 plane rows;
//  4. down, per strip of 32 columns: plane rows are read in order (0 beyond `rows`),
//     the strip's 32 columns as 32 lanes, no turning, and the down boxes slide along y;
//  5. each result row goes back into the plane row it came from, in place: a row
//     comes out only after every row it reaches was read;
//  6. merge, per dst row: the plane row is the row's new alpha; it goes into dst with
//     src's color (in place: the color stays; outside src: black).
// With no box in either direction the blur is a copy.
//
// The plane: one row of dst's width per layer row in `rows` (dst's rows and the src
// rows down reaches from them), row-major, samples of src's own type. After across
// plane row y holds layer row y blurred across; after down, dst's rows hold the
// final alpha (rows beyond dst's are read only). It is about a quarter of dst, on
// huge pages, kept by the calling thread for its next calls.
//
// Why float sums in blocks: a sliding float sum carries rounding from wherever the
// line started, so a region render would differ from the same rectangle of the
// whole frame. Each float box sums its window as the suffix of one block plus the
// prefix of the next, blocks of the box's length at fixed layer positions, so a
// result depends only on the window's values and its place in the layer. Integer
// boxes slide: their sums are exact in any order.
//
// Words:
//   lane      one of the lines a box runs along at once: a row across, a column down
//   bundle    the 16 rows across runs as lanes; strip: the 32 columns down runs
//   chunk     the 64 positions gathered and handed to the boxes at once
//   turned    transposed: rows become lanes, or lanes rows again
//   plane     the alpha between the passes, described above
//   chain     the boxes of one direction in a row; a stage is one box of it, with
//             its intake (where the next positions go), its keep (the first
//             position whose result is wanted) and its run (the sums carried on)
//   block     float only: a box's length of positions at a multiple of it; `whole`,
//             the block's last position, where the window is the block itself
//   quantum   a blended box's weight inside, its end weight being less; rest is
//             quantum minus the end weight
//   exact quotient  an integer box whose float quotient needs no correction
#include "lumetra/blur/blur.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/codes.h"
#include "host/pixel_format.h"
#include "lumetra/blur/blur_chain.h"
#include "lumetra/blur/blur_plan.h"
#include "lumetra/blur/blur_turn.h"
#include "lumetra/blur/pixel_memory.h"
#include "lumetra/host_errors.h"
#include "lumetra/parallel.h"

namespace lumetra {

namespace {

constexpr int kBundleRows = 16;     // lanes of the across pass
constexpr int kStripColumns = 32;   // lanes of the down pass
constexpr int64_t kPrefetch = 256;  // pixels ahead that the across pass asks for

// Integer depths sum in int32 (the plan keeps every sum below 2^31).
template <typename T>
using Value = std::conditional_t<std::is_same_v<T, float>, float, int32_t>;

struct Span {
    int64_t begin, end;
    int64_t size() const { return std::max<int64_t>(0, end - begin); }
    bool contains(int64_t p) const { return p >= begin && p < end; }
};

Span Intersect(Span a, Span b) { return {std::max(a.begin, b.begin), std::min(a.end, b.end)}; }

Span Columns(const EffectWorld* w) { return {w->origin_x, int64_t(w->origin_x) + w->width}; }
Span Rows(const EffectWorld* w) { return {w->origin_y, int64_t(w->origin_y) + w->height}; }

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

// Sanitized alpha of the 16 pixels from p on, a vector at a time.
template <typename T>
inline void Alpha16(const T* p, Vec16<Value<T>>& alpha) {
    using Ints = Vec16<int32_t>;
    if constexpr (std::is_same_v<T, uint8_t>) {
        Load16(alpha, p);
        alpha &= 0xFF;
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        Ints a, b;
        Load16(a, p);
        Load16(b, p + 32);
        a = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28,
                                    30) &
            0xFFFF;
        const Ints full = Ints{} + kFull16;
        alpha = a > full ? full : a;
    } else {
        using Floats = Vec16<float>;
        Floats v[4];
        for (int k = 0; k < 4; ++k) Load16(v[k], p + 16 * k);
        // Every fourth value, the alpha, of two vectors each; then the two halves.
        const Floats ab = __builtin_shufflevector(v[0], v[1], 0, 4, 8, 12, 16, 20, 24, 28, 0, 4, 8,
                                                  12, 16, 20, 24, 28);
        const Floats cd = __builtin_shufflevector(v[2], v[3], 0, 4, 8, 12, 16, 20, 24, 28, 0, 4, 8,
                                                  12, 16, 20, 24, 28);
        Floats a =
            __builtin_shufflevector(ab, cd, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
        Ints bits;
        std::memcpy(&bits, &a, sizeof bits);
        const Ints exponent = Ints{} + 0x7f800000;
        const auto finite = (bits & exponent) != exponent;
        const Floats low = Floats{} - kFloatAlphaLimit, high = Floats{} + kFloatAlphaLimit;
        a = a < low ? low : a;
        a = a > high ? high : a;
        a = a + 0.0f;
        alpha = finite ? a : Floats{};
    }
}

// Grown, never shrunk: after the first frames no pass allocates.
template <typename V>
V* ThreadScratch(int64_t count) {
    thread_local std::vector<V> scratch;
    if (int64_t(scratch.size()) < count) scratch.resize(size_t(count));
    return scratch.data();
}

// Pixel memory that grows, never shrinks, and is freed with its owner.
template <typename T>
class PlaneBuffer {
public:
    T* reserve(int64_t count) {
        if (count > count_) {
            const size_t bytes = size_t(count) * sizeof(T);
            data_.reset(reinterpret_cast<T*>(AllocatePixelMemory(bytes, Pages::kHuge)));
            count_ = data_ ? count : 0;
            if (!data_) throw std::bad_alloc();
        }
        return data_.get();
    }
    void release() {
        data_.reset();
        count_ = 0;
    }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> data_;
    int64_t count_ = 0;
};

template <typename T>
PlaneBuffer<T>& KeptPlane() {
    thread_local PlaneBuffer<T> kept;
    return kept;
}

// The calling thread's plane, kept for its next calls. A thread that waits for its
// workers may meanwhile run another caller's blur; that nested blur gets a plane of
// its own.
template <typename T>
class PlaneLease {
public:
    explicit PlaneLease(int64_t count) {
        if (busy_) {
            data_ = own_.reserve(count);
            return;
        }
        data_ = KeptPlane<T>().reserve(count);
        busy_ = leased_ = true;
    }
    ~PlaneLease() {
        if (leased_) busy_ = false;
    }
    PlaneLease(const PlaneLease&) = delete;
    PlaneLease& operator=(const PlaneLease&) = delete;
    T* data() const { return data_; }

private:
    static inline thread_local bool busy_ = false;
    bool leased_ = false;
    PlaneBuffer<T> own_;
    T* data_ = nullptr;
};

// The largest value an integer blur meets (see Sanitized); float boxes ignore it.
template <typename T>
constexpr int32_t kLargest = std::is_same_v<T, uint8_t> ? 255 : 32768;

// One blur, resolved (the steps at the top of this file).
template <typename T>
struct Job {
    const EffectWorld* src;
    EffectWorld* dst;
    BlurPlan across, down;
    Span src_x, src_y, dst_x, dst_y;
    Span rows;      // dst's, and src's that down reaches from dst
    bool in_place;  // src is dst: color stays, only alpha is written
    T* plane;
};

// The plane's row of layer row y.
template <typename T>
T* PlaneRow(const Job<T>& job, int64_t y) {
    return job.plane + (y - job.rows.begin) * job.dst_x.size();
}

// Alpha of N rows (null: transparent) at positions [p, p + count), count at most
// kChunk, position-major. Turned in the samples' own width, then widened: fewer
// bytes to move than turning the sums.
template <typename T, int N>
LUMETRA_BLUR_TARGETS void GatherAcross(const T* const* rows, Span src_x, int64_t p, int64_t count,
                                       Value<T>* __restrict out) {
    const Span covered = Intersect(src_x, {p, p + count});
    // A whole chunk inside src: 16 positions of the 16 rows at a time, turned in
    // vectors.
    if constexpr (N == 16) {
        if (covered.size() == kChunk) {
            for (int i = 0; i < N; ++i) {
                if (!rows[i]) continue;
                const T* ahead = rows[i] + 4 * (p + kPrefetch - src_x.begin);
                for (int64_t b = 0; b < 4 * int64_t(sizeof(T)) * kChunk; b += 64) {
                    __builtin_prefetch(reinterpret_cast<const char*>(ahead) + b);
                }
            }
            // Transparent rows read zeros, standing still: no branch in the loop.
            alignas(64) static constexpr T kZeros[4 * 16] = {};
            const T* from[N];
            int64_t step[N];
            for (int i = 0; i < N; ++i) {
                from[i] = rows[i] ? rows[i] + 4 * (p - src_x.begin) : kZeros;
                step[i] = rows[i] ? 4 : 0;
            }
            for (int64_t b = 0; b < kChunk; b += 16) {
                Vec16<Value<T>> r[16];
                for (int i = 0; i < N; ++i) Alpha16(from[i] + step[i] * b, r[i]);
                Turn16(r);
                for (int j = 0; j < 16; ++j) Store16(out + (b + j) * N, r[j]);
            }
            return;
        }
    }
    T lines[N * kChunk];
    const int64_t skip = std::clamp<int64_t>(covered.begin - p, 0, count);
    const int64_t n = covered.size();
    for (int i = 0; i < N; ++i) {
        T* __restrict line = lines + i * kChunk;
        if (!rows[i] || n == 0) {
            std::fill_n(line, kChunk, T(0));
            continue;
        }
        std::fill_n(line, skip, T(0));
        const T* __restrict row = rows[i] + 4 * (covered.begin - src_x.begin);
        // Sixteen rows at once are more streams than the hardware follows on its own.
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
// [x, x + count): narrowed, then turned back in the samples' own width.
template <typename T, int N>
LUMETRA_BLUR_TARGETS void StoreBundle(const Value<T>* __restrict values, int64_t count,
                                      int64_t width, T* __restrict rows) {
    // A whole chunk: 16 positions at a time, turned in vectors, then narrowed.
    if constexpr (N == 16) {
        if (count == kChunk) {
            for (int64_t b = 0; b < kChunk; b += 16) {
                Vec16<Value<T>> r[16];
                for (int j = 0; j < 16; ++j) Load16(r[j], values + (b + j) * N);
                Turn16(r);
                for (int i = 0; i < N; ++i) {
                    // Narrowed by a plain loop: GCC lowers the vector conversion
                    // lane by lane.
                    Value<T> wide[16];
                    Store16(wide, r[i]);
                    T* __restrict row = rows + i * width + b;
                    for (int k = 0; k < 16; ++k) row[k] = T(wide[k]);
                }
            }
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
        if (job.rows.contains(first + i) && job.src_y.contains(first + i)) {
            src_rows[i] = RowOf<const T>(job.src, first + i);
        }
    }
    V* scratch = ThreadScratch<V>(ChainScratch<V>(job.across) * N);
    BoxChain<V> chain = StartChain<V, N>(job.across, kLargest<T>, job.dst_x.begin, scratch);
    T* rows = PlaneRow(job, first);
    const int64_t width = job.dst_x.size();
    int64_t x = 0;  // next dst column the sink writes
    auto sink = [&](const V* values, int64_t count) {
        StoreBundle<T, N>(values, count, width, rows + x);
        x += count;
    };
    const int64_t end = job.dst_x.end + job.across.reach;
    for (int64_t p = job.dst_x.begin - job.across.reach; p < end; p += kChunk) {
        int64_t count = std::min<int64_t>(kChunk, end - p);
        GatherAcross<T, N>(src_rows, job.src_x, p, count, Intake<V, N>(chain));
        Advance<V, N>(chain, count, sink);
    }
}

// count rows of the plane from row on, `lanes` columns each, widened to N lanes.
template <typename T, int N>
LUMETRA_BLUR_TARGETS void GatherRows(const T* __restrict row, int64_t width, int lanes,
                                     int64_t count, Value<T>* __restrict out) {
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
LUMETRA_BLUR_TARGETS void StorePlaneRow(const Value<T>* __restrict values, int lanes,
                                        T* __restrict row) {
    for (int i = 0; i < lanes; ++i) row[i] = T(values[i]);
}

// One strip of columns walks down the plane and writes its results back in place:
// a row's result comes out only after the rows it reaches were read.
template <typename T>
void DownStrip(const Job<T>& job, int64_t column) {
    using V = Value<T>;
    constexpr int N = kStripColumns;
    const int64_t width = job.dst_x.size();
    const int lanes = int(std::min<int64_t>(N, width - column));
    V* scratch = ThreadScratch<V>(ChainScratch<V>(job.down) * N);
    BoxChain<V> chain = StartChain<V, N>(job.down, kLargest<T>, job.dst_y.begin, scratch);
    int64_t y = job.dst_y.begin;  // next row the sink writes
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
    const int64_t begin = job.dst_y.begin - job.down.reach, end = job.dst_y.end + job.down.reach;
    zeros(job.rows.begin - begin);
    for (int64_t p = job.rows.begin; p < job.rows.end; p += kChunk) {
        int64_t count = std::min(kChunk, job.rows.end - p);
        GatherRows<T, N>(PlaneRow(job, p) + column, width, lanes, count, Intake<V, N>(chain));
        Advance<V, N>(chain, count, sink);
    }
    zeros(end - job.rows.end);
}

// Where a merged pixel's color comes from.
enum class Color { kKept, kFromSrc, kBlack };

// Pixels with alpha from the plane. Whole pixel words for the integer depths, as
// in PutAlpha.
template <typename T, Color kColor>
void MergePixels(T* __restrict out, const T* __restrict src, const T* __restrict alpha,
                 int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        if constexpr (kColor == Color::kFromSrc)
            std::memcpy(out + 4 * i, src + 4 * i, 4 * sizeof(T));
        if constexpr (kColor == Color::kBlack) std::memset(out + 4 * i, 0, 4 * sizeof(T));
        PutAlpha(out + 4 * i, Value<T>(alpha[i]));
    }
}

// dst row y: alpha from the plane's row, color from src unless in place.
template <typename T>
LUMETRA_BLUR_TARGETS void MergeRow(const Job<T>& job, int64_t y) {
    T* row = RowOf<T>(job.dst, y);
    const T* alpha = PlaneRow(job, y);
    const int64_t width = job.dst_x.size();
    if (job.in_place) {
        MergePixels<T, Color::kKept>(row, nullptr, alpha, width);
        return;
    }
    // The columns that take src's color, counted from dst's first.
    Span covered = job.src_y.contains(y) ? Intersect(job.src_x, job.dst_x) : Span{0, 0};
    covered = {covered.begin - job.dst_x.begin, covered.end - job.dst_x.begin};
    const int64_t a = std::clamp<int64_t>(covered.begin, 0, width);
    const int64_t b = std::clamp<int64_t>(covered.end, a, width);
    MergePixels<T, Color::kBlack>(row, nullptr, alpha, a);
    if (b > a) {
        const T* src = RowOf<const T>(job.src, y) + 4 * (job.dst_x.begin + a - job.src_x.begin);
        MergePixels<T, Color::kFromSrc>(row + 4 * a, src, alpha + a, b - a);
    }
    MergePixels<T, Color::kBlack>(row + 4 * b, nullptr, alpha + b, width - b);
}

// Radius 0 on both axes: the pixels as they are, transparent where src is not.
template <typename T>
int32_t Copy(const Job<T>& job, int threads) {
    if (job.in_place) return 0;
    Span covered = Intersect(job.src_x, job.dst_x);
    auto rows = [&](int64_t begin, int64_t end) {
        for (int64_t y = job.dst_y.begin + begin; y < job.dst_y.begin + end; ++y) {
            T* row = RowOf<T>(job.dst, y);
            std::memset(row, 0, sizeof(T) * 4 * size_t(job.dst_x.size()));
            if (!job.src_y.contains(y) || covered.size() == 0) continue;
            std::memcpy(row + 4 * (covered.begin - job.dst_x.begin),
                        RowOf<const T>(job.src, y) + 4 * (covered.begin - job.src->origin_x),
                        sizeof(T) * 4 * size_t(covered.size()));
        }
    };
    ParallelFor(job.dst_y.size(), 16, threads, rows);
    return 0;
}

bool SameWorld(const EffectWorld* a, const EffectWorld* b) {
    return a->data == b->data && a->row_bytes == b->row_bytes && a->origin_x == b->origin_x &&
           a->origin_y == b->origin_y && a->width == b->width && a->height == b->height;
}

bool Overlap(const EffectWorld* a, const EffectWorld* b, size_t pixel_bytes) {
    auto bytes = [&](const EffectWorld* w) {
        auto* first = static_cast<const uint8_t*>(w->data);
        return std::pair{first, first + (w->height - 1) * w->row_bytes + w->width * pixel_bytes};
    };
    auto [a0, a1] = bytes(a);
    auto [b0, b1] = bytes(b);
    return a0 < b1 && b0 < a1;
}

// Runs body(begin, end) over [0, count) through the host's parallel-for; a chunk
// that runs out of memory stops its own work and is reported here, whichever thread
// it ran on.
template <typename Body>
bool RunInParallel(int64_t count, int64_t grain, int threads, Body body) {
    std::atomic<bool> failed{false};
    auto chunk = [&](int64_t begin, int64_t end) {
        try {
            if (!failed.load(std::memory_order_relaxed)) body(begin, end);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    };
    ParallelFor(count, grain, threads, chunk);
    return !failed;
}

template <typename T>
int32_t Blur(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst,
             int threads) {
    Job<T> job{};
    job.dst = dst;
    job.dst_x = Columns(dst);
    job.dst_y = Rows(dst);
    if (job.dst_x.size() == 0 || job.dst_y.size() == 0) return 0;
    job.across = PlanBlur(radius_a);
    job.down = PlanBlur(radius_b);

    // Views that share pixels without being the same world: blur from a copy.
    std::vector<T> copy;
    EffectWorld copied;
    bool empty_src = src->width == 0 || src->height == 0;
    job.in_place = !empty_src && SameWorld(src, dst);
    if (!empty_src && !job.in_place && Overlap(src, dst, 4 * sizeof(T))) {
        copied = *src;
        copied.row_bytes = int64_t(4 * sizeof(T)) * src->width;
        copy.resize(size_t(4 * int64_t(src->width) * src->height));
        copied.data = copy.data();
        for (int64_t y = 0; y < src->height; ++y) {
            std::memcpy(RowOf<T>(&copied, src->origin_y + y),
                        RowOf<const T>(src, src->origin_y + y), size_t(copied.row_bytes));
        }
        src = &copied;
    }
    job.src = src;
    job.src_x = empty_src ? Span{0, 0} : Columns(src);
    job.src_y = empty_src ? Span{0, 0} : Rows(src);

    if (job.across.count == 0 && job.down.count == 0) return Copy(job, threads);

    // Down needs the across results of the src rows it reaches, dst's or not.
    Span reached =
        Intersect(job.src_y, {job.dst_y.begin - job.down.reach, job.dst_y.end + job.down.reach});
    job.rows = job.dst_y;
    if (reached.size() > 0) {
        job.rows = {std::min(job.dst_y.begin, reached.begin), std::max(job.dst_y.end, reached.end)};
    }
    const int64_t bundles = (job.rows.size() + kBundleRows - 1) / kBundleRows;
    PlaneLease<T> plane(bundles * kBundleRows * job.dst_x.size());
    job.plane = plane.data();

    auto across = [&](int64_t begin, int64_t end) {
        for (int64_t b = begin; b < end; ++b) AcrossBundle(job, job.rows.begin + b * kBundleRows);
    };
    auto down = [&](int64_t begin, int64_t end) {
        for (int64_t s = begin; s < end; ++s) DownStrip(job, s * kStripColumns);
    };
    auto merge = [&](int64_t begin, int64_t end) {
        for (int64_t y = job.dst_y.begin + begin; y < job.dst_y.begin + end; ++y) MergeRow(job, y);
    };
    const int64_t strips = (job.dst_x.size() + kStripColumns - 1) / kStripColumns;
    const bool done = RunInParallel(bundles, 1, threads, across) &&
                      RunInParallel(strips, 1, threads, down) &&
                      RunInParallel(job.dst_y.size(), kBundleRows, threads, merge);
    return done ? 0 : kHostErrOutOfMemory;
}

size_t PixelBytes(uint32_t format) {
    size_t bytes = 0;
    WithPixelType(format, [&]<typename Pixel>() { bytes = sizeof(Pixel); });
    return bytes;
}

bool ValidRadius(float radius) { return radius >= 0.0f && radius <= kMaxBlurRadius; }

bool ValidWorld(const EffectWorld* w, size_t pixel_bytes) {
    if (w->width < 0 || w->height < 0) return false;
    if (w->width == 0 || w->height == 0) return true;
    return w->data != nullptr && w->row_bytes >= int64_t(w->width) * int64_t(pixel_bytes);
}

}  // namespace

void ReleaseKeptPlanes() {
    KeptPlane<uint8_t>().release();
    KeptPlane<uint16_t>().release();
    KeptPlane<float>().release();
}

int32_t BlurAlpha(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst,
                  int threads) {
    if (!src || !dst || !ValidRadius(radius_a) || !ValidRadius(radius_b)) {
        return kHostErrBadArgument;
    }
    size_t pixel_bytes = PixelBytes(dst->pixel_format);
    if (pixel_bytes == 0 || src->pixel_format != dst->pixel_format) return kHostErrBadArgument;
    if (!ValidWorld(src, pixel_bytes) || !ValidWorld(dst, pixel_bytes)) return kHostErrBadArgument;
    try {
        int32_t code = 0;
        WithPixelType(dst->pixel_format, [&]<typename Pixel>() {
            code =
                Blur<typename PixelTraits<Pixel>::Channel>(src, radius_a, radius_b, dst, threads);
        });
        return code;
    } catch (const std::bad_alloc&) {
        return kHostErrOutOfMemory;
    }
}

}  // namespace lumetra
