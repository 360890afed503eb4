// The blur engine. The one place its working is told; blur.h gives its contract,
// blur_plan.h the boxes of a radius, blur_chain.h runs them along a line, and
// blur_passes.cpp holds the steps below, built for each instruction set.
//
// From src rows to dst, one blur: three steps one after another, each run on the
// host's threads: across (1-3), down (4-5) and merge (6).
//  1. across, per bundle of 16 layer rows: a chunk of 64 positions at a time, the
//     alpha of the 16 rows (0 outside src) is read and turned, position-major,
//     in[x * 16 + i] for row i at position x, so the 16 rows are 16 lanes (a chunk
//     wholly inside src in vectors whose 128-bit blocks come from different rows,
//     turned 4 x 4 inside each block, blur_turn-inl.h);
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
// Instruction sets: blur_passes.cpp is compiled once for each set Highway targets
// here (AVX-512, AVX2, SSE4 and plain scalar code on x86; NEON on 64-bit Arm), and
// the processor's best is picked at the first blur. The vector code is written once,
// in Highway's operations; the boxes are plain loops the compiler vectorises for
// each set. Every set gives the same bits: integers are exact, and float is built
// without fused multiply-add and sums in the same order.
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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/pixel_format.h"
#include "host/rect.h"
#include "lumetra/blur/blur_job.h"
#include "lumetra/blur/blur_targets.h"
#include "lumetra/blur/pixel_memory.h"
#include "lumetra/host_errors.h"
#include "lumetra/parallel.h"

namespace lumetra {

namespace {

// The largest cache of the first processor as the kernel lists it, 0 where it
// lists none. (sysconf's figure can be a hypervisor's invention.)
size_t LastLevelCacheBytes() {
    size_t largest = 0;
    for (int index = 0;; ++index) {
        std::ifstream file("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) +
                           "/size");
        size_t size = 0;
        char unit = 0;
        if (!(file >> size)) return largest;
        if (file >> unit) size <<= unit == 'K' ? 10 : unit == 'M' ? 20 : 0;
        largest = std::max(largest, size);
    }
}

std::atomic<size_t>& StreamingThreshold() {
    static std::atomic<size_t> bytes{LastLevelCacheBytes()};
    return bytes;
}

// Where a world lies in the layer (ValidWorld keeps its edges within int32).
IntRect LayerBounds(const EffectWorld* w) {
    return Offset(IntRect{0, 0, w->width, w->height}, w->origin_x, w->origin_y);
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

// Radius 0 on both axes: the pixels as they are, transparent where src is not.
template <typename T>
int32_t Copy(const Job<T>& job, int threads) {
    if (job.in_place) return 0;
    const IntRect& dst = job.dst_bounds;
    const IntRect& covered = job.covered;
    auto rows = [&](int64_t begin, int64_t end) {
        for (int64_t y = dst.top + begin; y < dst.top + end; ++y) {
            T* row = RowOf<T>(job.dst, y);
            std::memset(row, 0, sizeof(T) * 4 * size_t(Width(dst)));
            if (!HasRow(covered, y)) continue;
            std::memcpy(row + 4 * (covered.left - dst.left),
                        RowOf<const T>(job.src, y) + 4 * (covered.left - job.src->origin_x),
                        sizeof(T) * 4 * size_t(Width(covered)));
        }
    };
    ParallelFor(Height(dst), 16, threads, rows);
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
    job.dst_bounds = LayerBounds(dst);
    if (IsEmpty(job.dst_bounds)) return 0;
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
    job.src_bounds = empty_src ? IntRect{0, 0, 0, 0} : LayerBounds(src);
    job.covered = Intersect(job.src_bounds, job.dst_bounds);
    // A frame the caches hold is read again from them by the next pass, one that
    // they cannot is read from memory either way: its lines need not be read first.
    job.stream = size_t(Area(job.dst_bounds)) * 4 * sizeof(T) > StreamingAbove();

    if (job.across.count == 0 && job.down.count == 0) return Copy(job, threads);

    // Down needs the across results of the src rows it reaches, dst's or not; src
    // beyond the across reach gives none.
    const IntRect reached =
        Intersect(job.src_bounds, Grown(job.dst_bounds, job.across.reach, job.down.reach));
    const IntRect rows = Union(job.dst_bounds, reached);
    job.plane_bounds = {job.dst_bounds.left, rows.top, job.dst_bounds.right, rows.bottom};
    const int64_t bundles = (Height(job.plane_bounds) + kBundleRows - 1) / kBundleRows;
    PlaneLease<T> plane(bundles * kBundleRows * Width(job.dst_bounds));
    job.plane = plane.data();

    const BlurPasses<T>& passes = PassesOf<T>(ChosenKernels());
    auto across = [&](int64_t begin, int64_t end) {
        for (int64_t b = begin; b < end; ++b) {
            passes.across(job, job.plane_bounds.top + b * kBundleRows);
        }
    };
    auto down = [&](int64_t begin, int64_t end) {
        for (int64_t s = begin; s < end; ++s) passes.down(job, s * kStripColumns);
    };
    auto merge = [&](int64_t begin, int64_t end) {
        for (int64_t y = job.dst_bounds.top + begin; y < job.dst_bounds.top + end; ++y) {
            passes.merge(job, y);
        }
    };
    const int64_t strips = (Width(job.dst_bounds) + kStripColumns - 1) / kStripColumns;
    const bool done = RunInParallel(bundles, 1, threads, across) &&
                      RunInParallel(strips, 1, threads, down) &&
                      RunInParallel(Height(job.dst_bounds), kBundleRows, threads, merge);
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
    constexpr int64_t kLast = std::numeric_limits<int32_t>::max();
    if (int64_t(w->origin_x) + w->width > kLast || int64_t(w->origin_y) + w->height > kLast) {
        return false;
    }
    if (w->width == 0 || w->height == 0) return true;
    return w->data != nullptr && w->row_bytes >= int64_t(w->width) * int64_t(pixel_bytes);
}

}  // namespace

size_t StreamingAbove() { return StreamingThreshold().load(std::memory_order_relaxed); }

void SetStreamingAbove(size_t bytes) { StreamingThreshold() = bytes; }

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
