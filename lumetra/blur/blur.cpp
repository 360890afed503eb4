// The blur engine: across, bundles of rows run side by side through the boxes into
// an alpha plane; down, strips of columns walk the plane; a merge writes dst. Each
// step is spread over threads.
#include "lumetra/blur/blur.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/codes.h"
#include "lumetra/blur/blur_chain.h"
#include "lumetra/blur/blur_plan.h"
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

// What the blur reads: non-finite float alpha as 0 (and -0 as +0), 16-bit alpha
// above full as full.
template <typename T>
Value<T> Sanitized(T alpha) {
    if constexpr (std::is_same_v<T, float>) {
        return std::isfinite(alpha) ? alpha + 0.0f : 0.0f;
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return std::min<int32_t>(alpha, kFull16);
    } else {
        return alpha;
    }
}

enum class Scratch { kLanes, kPlane };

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
template <typename V, Scratch kind>
V* ThreadScratch(int64_t count) {
    thread_local std::vector<V> scratch;
    if (int64_t(scratch.size()) < count) scratch.resize(size_t(count));
    return scratch.data();
}

// The calling thread's plane. A thread that waits for its workers may meanwhile
// run another caller's blur; that nested blur gets a plane of its own.
template <typename T>
class PlaneLease {
public:
    explicit PlaneLease(int64_t count) {
        if (busy_) {
            own_.resize(size_t(count));
            data_ = own_.data();
            return;
        }
        data_ = ThreadScratch<T, Scratch::kPlane>(count);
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
    std::vector<T> own_;
    T* data_ = nullptr;
};

// The largest value an integer blur meets (see Sanitized); float boxes ignore it.
template <typename T>
constexpr int32_t kLargest = std::is_same_v<T, uint8_t> ? 255 : 32768;

// One blur, resolved. Across reads src and fills the plane; down rewrites the plane
// tile by tile; the merge writes the plane's alpha, and src's color unless in
// place, into dst row by row.
//
// The plane holds the rows blurred across in bundles of kBundleRows rows, and each
// bundle in tiles of kStripColumns columns: across leaves a tile column by column
// (the rows of a column side by side), down turns the tiles of dst's rows row by row.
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

template <typename T>
T* Bundle(const Job<T>& job, int64_t y) {
    return job.plane + (y - job.rows.begin) / kBundleRows * kBundleRows * job.dst_x.size();
}

// Alpha of N rows (null: transparent) at positions [p, p + count), count at most
// kChunk, position-major. Turned in the samples' own width, then widened: fewer
// bytes to move than turning the sums.
template <typename T, int N>
LUMETRA_BLUR_TARGETS void GatherAcross(const T* const* rows, Span src_x, int64_t p, int64_t count,
                                       Value<T>* __restrict out) {
    T lines[N * kChunk];
    const Span covered = Intersect(src_x, {p, p + count});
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

template <typename T, int N>
LUMETRA_BLUR_TARGETS void StoreBundle(const Value<T>* __restrict values, int32_t count,
                                      T* __restrict bundle) {
    for (int32_t j = 0; j < count * N; ++j) bundle[j] = T(values[j]);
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
    V* scratch = ThreadScratch<V, Scratch::kLanes>(ChainScratch<V>(job.across) * N);
    BoxChain<V> chain = StartChain<V, N>(job.across, kLargest<T>, job.dst_x.begin, scratch);
    T* bundle = Bundle(job, first);
    int64_t x = 0;  // next dst column the sink writes
    auto sink = [&](const V* values, int64_t count) {
        StoreBundle<T, N>(values, int32_t(count), bundle + x * N);
        x += count;
    };
    const int64_t end = job.dst_x.end + job.across.reach;
    for (int64_t p = job.dst_x.begin - job.across.reach; p < end; p += kChunk) {
        int64_t count = std::min<int64_t>(kChunk, end - p);
        GatherAcross<T, N>(src_rows, job.src_x, p, count, Intake<V, N>(chain));
        Advance<V, N>(chain, count, sink);
    }
}

// count rows of tiles, whole bundles (the last perhaps cut short), row-major.
template <typename T, int N>
LUMETRA_BLUR_TARGETS void GatherTiles(const T* __restrict tile, int64_t bundle_stride, int lanes,
                                      int64_t count, Value<T>* __restrict out) {
    constexpr int64_t B = kBundleRows;
    // The next call's tiles: a bundle apart, each on pages of its own.
    for (int64_t j0 = 0; j0 < kChunk; j0 += B) {
        const char* ahead = reinterpret_cast<const char*>(tile + (kChunk + j0) / B * bundle_stride);
        for (int64_t b = 0; b < int64_t(sizeof(T)) * N * B; b += 64) __builtin_prefetch(ahead + b);
    }
    for (int64_t j0 = 0; j0 < count; j0 += B, tile += bundle_stride) {
        const int64_t rows = std::min(B, count - j0);
        Value<T>* __restrict o = out + j0 * N;
        if (rows == B && lanes == N) {
            for (int64_t r = 0; r < B; ++r) {
                for (int64_t i = 0; i < N; ++i) o[r * N + i] = Value<T>(tile[i * B + r]);
            }
            continue;
        }
        for (int64_t r = 0; r < rows; ++r) {
            std::fill_n(o + r * N, N, Value<T>(0));
            for (int64_t i = 0; i < lanes; ++i) o[r * N + i] = Value<T>(tile[i * B + r]);
        }
    }
}

template <typename T, int N>
LUMETRA_BLUR_TARGETS void StoreTileRow(const Value<T>* __restrict values, int lanes,
                                       T* __restrict row) {
    for (int i = 0; i < lanes; ++i) row[i] = T(values[i]);
}

// One strip of columns walks down the plane. Tiles are read a whole bundle at a
// time, so every tile row the strip writes back was read before.
template <typename T>
void DownStrip(const Job<T>& job, int64_t column) {
    using V = Value<T>;
    constexpr int N = kStripColumns;
    constexpr int64_t B = kBundleRows;
    const int lanes = int(std::min<int64_t>(N, job.dst_x.size() - column));
    const int64_t bundle_stride = B * job.dst_x.size();
    V* scratch = ThreadScratch<V, Scratch::kLanes>(ChainScratch<V>(job.down) * N);
    BoxChain<V> chain = StartChain<V, N>(job.down, kLargest<T>, job.dst_y.begin, scratch);
    int64_t y = job.dst_y.begin;  // next row the sink writes
    auto sink = [&](const V* values, int64_t count) {
        for (int64_t j = 0; j < count; ++j, ++y) {
            int64_t r = (y - job.rows.begin) % B;
            StoreTileRow<T, N>(values + j * N, lanes, Bundle(job, y) + column * B + r * lanes);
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
        GatherTiles<T, N>(Bundle(job, p) + column * B, bundle_stride, lanes, count,
                          Intake<V, N>(chain));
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

// dst row y: alpha from the tiles' row, color from src unless in place.
template <typename T>
LUMETRA_BLUR_TARGETS void MergeRow(const Job<T>& job, int64_t y) {
    constexpr int64_t B = kBundleRows, S = kStripColumns;
    T* row = RowOf<T>(job.dst, y);
    const int64_t width = job.dst_x.size(), r = (y - job.rows.begin) % B;
    // The columns that take src's color, counted from dst's first.
    Span covered = {0, width};
    if (!job.in_place) {
        covered = job.src_y.contains(y) ? Intersect(job.src_x, job.dst_x) : Span{0, 0};
        covered = {covered.begin - job.dst_x.begin, covered.end - job.dst_x.begin};
    }
    const T* bundle = Bundle(job, y);
    for (int64_t column = 0; column < width; column += S) {
        const int64_t lanes = std::min(S, width - column), end = column + lanes;
        const T* alpha = bundle + column * B + r * lanes;
        const Span inside = Intersect(covered, {column, end});
        const int64_t a = std::clamp(inside.begin, column, end), b = std::max(a, inside.end);
        MergePixels<T, Color::kBlack>(row + 4 * column, nullptr, alpha, a - column);
        if (job.in_place) {
            MergePixels<T, Color::kKept>(row + 4 * a, nullptr, alpha + (a - column), b - a);
        } else if (b > a) {
            const T* src = RowOf<const T>(job.src, y) + 4 * (job.dst_x.begin + a - job.src_x.begin);
            MergePixels<T, Color::kFromSrc>(row + 4 * a, src, alpha + (a - column), b - a);
        }
        MergePixels<T, Color::kBlack>(row + 4 * b, nullptr, alpha + (b - column), end - b);
    }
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

// Runs body(begin, end) over [0, count) on threads; a chunk that runs out of memory
// stops its own work and is reported here, whichever thread it ran on.
template <typename Body>
bool Spread(int64_t count, int64_t grain, int threads, Body body) {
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
    const bool done = Spread(bundles, 1, threads, across) && Spread(strips, 1, threads, down) &&
                      Spread(job.dst_y.size(), kBundleRows, threads, merge);
    return done ? 0 : kHostErrOutOfMemory;
}

size_t PixelBytes(uint32_t format) {
    switch (format) {
        case PIXEL_FORMAT_8:
            return sizeof(Pixel8);
        case PIXEL_FORMAT_16:
            return sizeof(Pixel16);
        case PIXEL_FORMAT_FLOAT:
            return sizeof(PixelFloat);
        default:
            return 0;
    }
}

bool ValidRadius(float radius) { return radius >= 0.0f && radius <= kMaxBlurRadius; }

bool ValidWorld(const EffectWorld* w, size_t pixel_bytes) {
    if (w->width < 0 || w->height < 0) return false;
    if (w->width == 0 || w->height == 0) return true;
    return w->data != nullptr && w->row_bytes >= int64_t(w->width) * int64_t(pixel_bytes);
}

}  // namespace

int32_t BlurAlpha(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst,
                  int threads) {
    if (!src || !dst || !ValidRadius(radius_a) || !ValidRadius(radius_b)) {
        return kHostErrBadArgument;
    }
    size_t pixel_bytes = PixelBytes(dst->pixel_format);
    if (pixel_bytes == 0 || src->pixel_format != dst->pixel_format) return kHostErrBadArgument;
    if (!ValidWorld(src, pixel_bytes) || !ValidWorld(dst, pixel_bytes)) return kHostErrBadArgument;
    try {
        switch (dst->pixel_format) {
            case PIXEL_FORMAT_8:
                return Blur<uint8_t>(src, radius_a, radius_b, dst, threads);
            case PIXEL_FORMAT_16:
                return Blur<uint16_t>(src, radius_a, radius_b, dst, threads);
            default:
                return Blur<float>(src, radius_a, radius_b, dst, threads);
        }
    } catch (const std::bad_alloc&) {
        return kHostErrOutOfMemory;
    }
}

}  // namespace lumetra
