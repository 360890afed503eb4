// The blur engine: across, bundles of rows run side by side through the boxes;
// down, strips of columns walk the rows. Bundles and strips are spread over threads.
#include "lumetra/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/codes.h"
#include "lumetra/blur_chain.h"
#include "lumetra/blur_plan.h"
#include "lumetra/host_errors.h"
#include "lumetra/parallel.h"

namespace lumetra {

namespace {

// BlurAlpha checks its arguments and picks the sample type, then Blur resolves the two worlds into
// one Job that both passes share. The across pass writes blurred alpha, and color unless in place,
// straight into dst, and parks the extra rows that down needs in a band. The down pass then reads
// dst and band and overwrites dst's alpha. Across must therefore finish for all rows before any
// strip of down starts. Within a pass, threads work on separate rows or separate columns, so they
// write different samples.
constexpr int kBundleRows = 16;    // lanes of the across pass
constexpr int kStripColumns = 32;  // lanes of the down pass
constexpr int64_t kChunk = 64;     // positions gathered at a time

// Integer depths sum in int32 (the plan keeps every sum below 2^31).
template <typename T>
using Value = std::conditional_t<std::is_same_v<T, float>, float, int32_t>;

struct Span {
    int64_t begin, end;
    // Intersect of disjoint spans yields begin past end, for example [0, 10) and [20, 30) give
    // {20, 10}; the clamp turns that into size 0, and contains is then false for every position.
    int64_t size() const { return std::max<int64_t>(0, end - begin); }
    bool contains(int64_t p) const { return p >= begin && p < end; }
};

Span Intersect(Span a, Span b) { return {std::max(a.begin, b.begin), std::min(a.end, b.end)}; }

// Widened to 64 bits before the addition, so an origin near the int32 limit cannot overflow when
// the width is added.
Span Columns(const EffectWorld* w) { return {w->origin_x, int64_t(w->origin_x) + w->width}; }
Span Rows(const EffectWorld* w) { return {w->origin_y, int64_t(w->origin_y) + w->height}; }

// First pixel of layer row y, at the world's first column.
template <typename T>
T* RowOf(const EffectWorld* w, int64_t y) {
    // y is a layer row, so origin_y comes off first: with origin_y 100, layer row 103 starts 3 *
    // row_bytes into the data. y has to lie inside the world.
    return reinterpret_cast<T*>(static_cast<uint8_t*>(w->data) + (y - w->origin_y) * w->row_bytes);
}

// A NaN or infinity would spoil the sum of every window that holds it, so it is read as 0.
// GatherDown does not repeat this, because its input has already come through the across pass.
template <typename T>
Value<T> Sanitized(T alpha) {
    if constexpr (std::is_same_v<T, float>) {
        return std::isfinite(alpha) ? alpha + 0.0f : 0.0f;  // -0 too becomes +0
    } else {
        return alpha;
    }
}

// Keeps the two buffers apart. For float, V and T are the same type, so without the tag a thread's
// lanes and the band would share one vector and overwrite each other.
enum class Scratch { kLanes, kBand };

// Grown, never shrunk: after the first frames no pass allocates.
template <typename V, Scratch kind>
V* ThreadScratch(int64_t count) {
    // One vector per thread, value type and kind. It still holds the values of earlier calls, and
    // a later, larger request of the same kind may move it, so a pointer must not be kept across
    // such a request.
    thread_local std::vector<V> scratch;
    if (int64_t(scratch.size()) < count) scratch.resize(size_t(count));
    return scratch.data();
}

// One blur, resolved: which rows are blurred across and where their results go.
template <typename T>
struct Job {
    const EffectWorld* src;
    EffectWorld* dst;
    BlurPlan across, down;
    Span src_x, src_y, dst_x, dst_y;
    Span rows;      // blurred across: dst's, and src's that down reaches from dst
    bool in_place;  // src is dst: color stays, only alpha is written
    T* band;        // across results of `rows` outside dst, dst's width each
};

template <typename T>
T* BandRow(const Job<T>& job, int64_t y) {
    // The band skips dst's own rows: those above dst come first, those below follow directly. With
    // rows [90, 210) and dst_y [100, 200), row 95 has index 5 and row 203 has index 10 + 3 = 13. y
    // must be in rows but outside dst_y.
    int64_t index = y < job.dst_y.begin ? y - job.rows.begin
                                        : (job.dst_y.begin - job.rows.begin) + (y - job.dst_y.end);
    return job.band + index * job.dst_x.size();
}

// Alpha of N rows (null: transparent) at positions [p, p + count), position-major.
template <typename T, int N>
void GatherAcross(const T* const* rows, Span src_x, int64_t p, int64_t count,
                  Value<T>* __restrict out) {
    // Everything starts transparent, so null rows and positions outside src need no further work.
    std::memset(out, 0, sizeof(Value<T>) * size_t(count) * N);
    Span covered = Intersect(src_x, {p, p + count});
    for (int i = 0; i < N; ++i) {
        if (!rows[i]) continue;
        const T* __restrict row = rows[i] + 4 * (covered.begin - src_x.begin);
        // Shifts past the positions left of src. With src_x starting at 0, p = -10 and N = 16, row
        // i's first value lands at 10 * 16 + i.
        Value<T>* __restrict lane = out + (covered.begin - p) * N + i;
        for (int64_t x = 0; x < covered.size(); ++x) lane[x * N] = Sanitized(row[4 * x]);
    }
}

// Writes positions [x, x + count) of N lanes as alpha into rows of `stride` samples
// per pixel (null: not a row of the job).
template <typename T, int N>
void ScatterAlpha(const Value<T>* __restrict values, int64_t count, T* const* rows,
                  const int* strides, int64_t x) {
    for (int i = 0; i < N; ++i) {
        if (!rows[i]) continue;
        T* __restrict row = rows[i] + x * strides[i];
        int stride = strides[i];
        // Undoes the position-major order, picking every Nth value for one row. Stride 4 hits only
        // the alpha of a dst pixel and leaves its color; stride 1 packs alpha alone into the band.
        for (int64_t j = 0; j < count; ++j) row[j * stride] = T(values[j * N + i]);
    }
}

// Blurs 16 layer rows from `first` on. Lanes past the end of job.rows, as in a last, partial
// bundle, keep null pointers on both sides: they run as zeros and their results are dropped.
template <typename T>
void AcrossBundle(const Job<T>& job, int64_t first) {
    using V = Value<T>;
    constexpr int N = kBundleRows;
    const T* src_rows[N] = {};
    T* out_rows[N] = {};
    int strides[N] = {};
    for (int i = 0; i < N; ++i) {
        int64_t y = first + i;
        if (!job.rows.contains(y)) continue;
        // Rows of the job that src lacks stay null and are blurred as transparent. They still get
        // written, so dst and band hold no stale alpha when down reads them.
        if (job.src_y.contains(y)) src_rows[i] = RowOf<const T>(job.src, y);
        if (!job.dst_y.contains(y)) {
            out_rows[i] = BandRow(job, y);
            strides[i] = 1;
            continue;
        }
        T* row = RowOf<T>(job.dst, y);
        out_rows[i] = row;
        strides[i] = 4;
        // Here the row is also the source, so clearing it would destroy the alpha that has yet to
        // be gathered.
        if (job.in_place) continue;
        // Color where src covers dst, transparent black elsewhere; alpha comes below.
        std::memset(row, 0, sizeof(T) * 4 * size_t(job.dst_x.size()));
        if (src_rows[i]) {
            Span covered = Intersect(job.src_x, job.dst_x);
            if (covered.size() > 0) {
                // The whole pixel is copied, unblurred alpha included; the sink replaces that
                // alpha later. Blur has made sure that src and dst share no memory at this point.
                std::memcpy(row + 4 * (covered.begin - job.dst_x.begin),
                            src_rows[i] + 4 * (covered.begin - job.src_x.begin),
                            sizeof(T) * 4 * size_t(covered.size()));
            }
        }
    }

    int64_t reach = job.across.reach;
    // One allocation holds the chain's own state first and the gathered chunk behind it, both
    // counted in positions of N lanes.
    V* scratch = ThreadScratch<V, Scratch::kLanes>((ChainScratch(job.across) + kChunk) * N);
    V* gathered = scratch + ChainScratch(job.across) * N;
    BoxChain<V> chain = StartChain<V, N>(job.across, job.dst_x.begin, job.dst_x.end, scratch);
    int64_t x = 0;  // next dst column the sink writes
    auto sink = [&](const V* values, int64_t count) {
        ScatterAlpha<T, N>(values, count, out_rows, strides, x);
        x += count;
    };
    // Feeds `reach` extra positions on either side, so the edge columns see their full window. For
    // dst_x [0, 100) and reach 10 that is -10 to 110, in chunks of 64 and 56.
    for (int64_t p = job.dst_x.begin - reach; p < job.dst_x.end + reach; p += kChunk) {
        int64_t count = std::min(kChunk, job.dst_x.end + reach - p);
        GatherAcross<T, N>(src_rows, job.src_x, p, count, gathered);
        Push<V, N>(chain, 0, gathered, count, sink);
    }
    // Hands over what the chain still holds back; without it the last columns might never reach
    // the sink.
    Finish<V, N>(chain, sink);
}

// Across results of N columns of rows [p, p + count), position-major.
template <typename T, int N>
void GatherDown(const Job<T>& job, int64_t column, int lanes, int64_t p, int64_t count,
                Value<T>* __restrict out) {
    // Rows outside job.rows and lanes beyond the strip's width stay 0.
    std::memset(out, 0, sizeof(Value<T>) * size_t(count) * N);
    for (int64_t j = 0; j < count; ++j) {
        int64_t y = p + j;
        Value<T>* __restrict row_out = out + j * N;
        // dst is asked first because BandRow has no slot for dst's rows. In dst alpha is every
        // fourth sample, in the band every sample.
        if (job.dst_y.contains(y)) {
            const T* __restrict row = RowOf<const T>(job.dst, y) + 4 * column;
            for (int i = 0; i < lanes; ++i) row_out[i] = row[4 * i];
        } else if (job.rows.contains(y)) {
            const T* __restrict row = BandRow(job, y) + column;
            for (int i = 0; i < lanes; ++i) row_out[i] = row[i];
        }
    }
}

// Blurs up to 32 columns downwards, reading across results from dst and writing final alpha to the
// same place. This depends on a row's result coming out only after the rows it reaches have been
// gathered; otherwise blurred values would be fed in again.
template <typename T>
void DownStrip(const Job<T>& job, int64_t column) {
    using V = Value<T>;
    constexpr int N = kStripColumns;
    // The last strip may be narrower: at width 70 the strip from column 64 has 6 lanes. Gathering
    // and writing both stop there, so nothing past the row's end is touched.
    int lanes = int(std::min<int64_t>(N, job.dst_x.size() - column));
    int64_t reach = job.down.reach;
    V* scratch = ThreadScratch<V, Scratch::kLanes>((ChainScratch(job.down) + kChunk) * N);
    V* gathered = scratch + ChainScratch(job.down) * N;
    BoxChain<V> chain = StartChain<V, N>(job.down, job.dst_y.begin, job.dst_y.end, scratch);
    int64_t y = job.dst_y.begin;  // next row the sink writes
    auto sink = [&](const V* values, int64_t count) {
        for (int64_t j = 0; j < count; ++j, ++y) {
            T* __restrict row = RowOf<T>(job.dst, y) + 4 * column;
            const V* __restrict v = values + j * N;
            for (int i = 0; i < lanes; ++i) row[4 * i] = T(v[i]);
        }
    };
    for (int64_t p = job.dst_y.begin - reach; p < job.dst_y.end + reach; p += kChunk) {
        int64_t count = std::min(kChunk, job.dst_y.end + reach - p);
        GatherDown<T, N>(job, column, lanes, p, count, gathered);
        Push<V, N>(chain, 0, gathered, count, sink);
    }
    Finish<V, N>(chain, sink);
}

// Radius 0 on both axes: the pixels as they are, transparent where src is not.
template <typename T>
void Copy(const Job<T>& job, int threads) {
    if (job.in_place) return;
    Span covered = Intersect(job.src_x, job.dst_x);
    // The range counts from 0, so dst's first row is added to get layer rows.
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
}

// Pixel format is left out because BlurAlpha has already required it to match.
bool SameWorld(const EffectWorld* a, const EffectWorld* b) {
    return a->data == b->data && a->row_bytes == b->row_bytes && a->origin_x == b->origin_x &&
           a->origin_y == b->origin_y && a->width == b->width && a->height == b->height;
}

// Compares the byte ranges from first to last pixel, without the last row's padding. Side by side
// views of one buffer count as overlapping though they share no pixel, which costs a copy but not
// correctness. Both worlds must be non-empty.
bool Overlap(const EffectWorld* a, const EffectWorld* b, size_t pixel_bytes) {
    auto bytes = [&](const EffectWorld* w) {
        auto* first = static_cast<const uint8_t*>(w->data);
        return std::pair{first, first + (w->height - 1) * w->row_bytes + w->width * pixel_bytes};
    };
    auto [a0, a1] = bytes(a);
    auto [b0, b1] = bytes(b);
    return a0 < b1 && b0 < a1;
}

template <typename T>
void Blur(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst, int threads) {
    Job<T> job{};
    job.dst = dst;
    job.dst_x = Columns(dst);
    job.dst_y = Rows(dst);
    // An empty dst may have null data, so this comes before anything looks at its pixels.
    if (job.dst_x.size() == 0 || job.dst_y.size() == 0) return;
    job.across = PlanBlur(radius_a);
    job.down = PlanBlur(radius_b);

    // Views that share pixels without being the same world: blur from a copy.
    std::vector<T> copy;
    EffectWorld copied;
    // An empty src may have null data as well. It is kept out of the aliasing tests and gets empty
    // spans, which makes it transparent everywhere.
    bool empty_src = src->width == 0 || src->height == 0;
    job.in_place = !empty_src && SameWorld(src, dst);
    if (!empty_src && !job.in_place && Overlap(src, dst, 4 * sizeof(T))) {
        // Origin and size carry over, so layer coordinates still hold; only the data and the now
        // tightly packed row length change. `copy` has to outlive both passes.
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

    if (job.across.count == 0 && job.down.count == 0) {
        Copy(job, threads);
        return;
    }

    Span reached =
        Intersect(job.src_y, {job.dst_y.begin - job.down.reach, job.dst_y.end + job.down.reach});
    // Spans dst and the reached src rows together, including any gap between them, so that the
    // rows stay one continuous range for bundles and BandRow.
    job.rows = {std::min(job.dst_y.begin, reached.begin), std::max(job.dst_y.end, reached.end)};
    // An empty intersection can still have bounds that widen the range. For src_y [500, 600),
    // dst_y [0, 100) and reach 10 it is {500, 110}, which would add 10 needless rows.
    if (reached.size() == 0) job.rows = job.dst_y;
    int64_t band_rows = job.rows.size() - job.dst_y.size();
    // Taken from the calling thread's scratch and shared with the workers through job. It needs no
    // clearing, since across writes every band row.
    if (band_rows > 0) job.band = ThreadScratch<T, Scratch::kBand>(band_rows * job.dst_x.size());

    auto bundles = [&](int64_t begin, int64_t end) {
        for (int64_t b = begin; b < end; ++b) AcrossBundle(job, job.rows.begin + b * kBundleRows);
    };
    ParallelFor((job.rows.size() + kBundleRows - 1) / kBundleRows, 1, threads, bundles);
    // Without a down box the across results already in dst are final.
    if (job.down.count == 0) return;
    auto strips = [&](int64_t begin, int64_t end) {
        for (int64_t s = begin; s < end; ++s) DownStrip(job, s * kStripColumns);
    };
    ParallelFor((job.dst_x.size() + kStripColumns - 1) / kStripColumns, 1, threads, strips);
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

// NaN fails both comparisons and is rejected too.
bool ValidRadius(float radius) { return radius >= 0.0f && radius <= kMaxBlurRadius; }

bool ValidWorld(const EffectWorld* w, size_t pixel_bytes) {
    if (w->width < 0 || w->height < 0) return false;
    if (w->width == 0 || w->height == 0) return true;
    // The product is taken in 64 bits. Requiring a full row of pixels also rules out zero and
    // negative row lengths, which Overlap relies on.
    return w->data != nullptr && w->row_bytes >= int64_t(w->width) * int64_t(pixel_bytes);
}

}  // namespace

int32_t BlurAlpha(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst,
                  int threads) {
    if (!src || !dst || !ValidRadius(radius_a) || !ValidRadius(radius_b)) {
        return kHostErrBadArgument;
    }
    size_t pixel_bytes = PixelBytes(dst->pixel_format);
    // Size 0 marks an unknown format. This check comes before ValidWorld, which needs the pixel
    // size, and one size serves both worlds because their formats match.
    if (pixel_bytes == 0 || src->pixel_format != dst->pixel_format) return kHostErrBadArgument;
    if (!ValidWorld(src, pixel_bytes) || !ValidWorld(dst, pixel_bytes)) return kHostErrBadArgument;
    switch (dst->pixel_format) {
        case PIXEL_FORMAT_8:
            Blur<uint8_t>(src, radius_a, radius_b, dst, threads);
            break;
        case PIXEL_FORMAT_16:
            Blur<uint16_t>(src, radius_a, radius_b, dst, threads);
            break;
        // Only float is left here, as PixelBytes returned 0 for anything unknown.
        default:
            Blur<float>(src, radius_a, radius_b, dst, threads);
            break;
    }
    return 0;
}

}  // namespace lumetra
