// Iteration over an area clipped to both worlds, rows spread over threads in chunks.
// Each pixel gets exactly one call whatever the thread count, so results do not
// depend on it; the first nonzero code ends the iteration.
#include "services/iterate.h"

#include <algorithm>
#include <atomic>

#include "frames/frame_call.h"
#include "host/codes.h"
#include "host/pixel_format.h"
#include "host/rect.h"
#include "lumetra/host_errors.h"
#include "lumetra/parallel.h"
#include "services/call_context.h"

namespace lumetra {

namespace {

// Serves the three pixel iteration callbacks through one template that differs only by pixel type.
// Iterate validates the plug-in's arguments against the current command and frame, clips the area
// and describes the work in a RowJob on its stack. ParallelFor then runs RunRows on chunks of
// rows, and the threads share that job, whose atomic code is both the result and the stop signal.
// The primary template has no definition, so an unlisted pixel type does not compile.
template <typename Pixel>
struct IterateTraits;
template <>
struct IterateTraits<Pixel8> {
    static constexpr HostCall call = HostCall::Iterate8;
    static constexpr const char* name = "iterate8";
};
template <>
struct IterateTraits<Pixel16> {
    static constexpr HostCall call = HostCall::Iterate16;
    static constexpr const char* name = "iterate16";
};
template <>
struct IterateTraits<PixelFloat> {
    static constexpr HostCall call = HostCall::IterateFloat;
    static constexpr const char* name = "iterateFloat";
};

// Everything but code is read-only while the rows run, so code is the only member that needs to be
// atomic.
template <typename Pixel>
struct RowJob {
    const EffectWorld* src;
    const EffectWorld* dst;
    IntRect rect;
    void* refcon;
    int32_t (*row_fn)(void*, int32_t, int32_t, Pixel*, Pixel*);
    std::atomic<int32_t> code{0};
};

template <typename Pixel>
void RunRows(void* context, int64_t begin, int64_t end) {
    auto& job = *static_cast<RowJob<Pixel>*>(context);
    try {
        for (int64_t row = begin; row < end; ++row) {
            // Looked at once per row, so after a failure other threads may finish the row they are
            // on before stopping. Relaxed order is enough because the flag guards no other data.
            if (job.code.load(std::memory_order_relaxed) != 0) return;
            // Row numbers count from the top of the clipped area: with rect.top at 10, row 0 is y
            // 10 and row 3 is y 13.
            int32_t y = job.rect.top + int32_t(row);
            for (int32_t x = job.rect.left; x < job.rect.right; ++x) {
                int32_t code = job.row_fn(job.refcon, x, y, PixelAt<Pixel>(job.src, x, y),
                                          PixelAt<Pixel>(job.dst, x, y));
                if (code != 0) {
                    int32_t none = 0;
                    // The exchange succeeds only while code is still 0, so the first failure
                    // stored wins and later ones are dropped.
                    job.code.compare_exchange_strong(none, code);
                    return;
                }
            }
        }
    } catch (...) {
        // An exception from the row function ends here as a code instead of passing into
        // ParallelFor.
        int32_t none = 0;
        job.code.compare_exchange_strong(none, kHostErrPluginThrew);
    }
}

template <typename Pixel>
int32_t Iterate(HostInData* in_data, EffectWorld* src, const IntRect* area, void* refcon,
                int32_t (*row_fn)(void*, int32_t, int32_t, Pixel*, Pixel*), EffectWorld* dst) {
    using Traits = IterateTraits<Pixel>;
    return ServeCode([&](CallContext& ctx) -> int32_t {
        std::string name = Traits::name;
        // The pointer itself must be the one given to the running command; a copy with equal
        // contents is refused.
        if (in_data != ctx.in_data) {
            return Refuse(ctx, kHostErrBadArgument, name + ": not this command's in_data");
        }
        if (int32_t code = Injected(ctx, Traits::call)) return code;
        if (!row_fn) return Refuse(ctx, kHostErrBadArgument, name + ": no row function");
        if (!ctx.frame) return Refuse(ctx, kHostErrBadArgument, name + ": no frame in progress");
        // From here on, size, format and pixels come from the records found here, not from the
        // structs the plug-in passed. Its pointers serve only for the lookup.
        const KnownWorld* s = FindWorld(ctx.frame->worlds, src);
        const KnownWorld* d = FindWorld(ctx.frame->worlds, dst);
        if (!s || !d) {
            return Refuse(ctx, kHostErrBadArgument, name + ": a world the host did not hand out");
        }
        // Only the destination has to be writable, so the read-only layer may still be the source.
        if (!d->writable) {
            return Refuse(ctx, kHostErrBadArgument, name + ": destination is the read-only layer");
        }
        if (s->world.pixel_format != PixelTraits<Pixel>::kFormat ||
            d->world.pixel_format != PixelTraits<Pixel>::kFormat) {
            return Refuse(ctx, kHostErrBadArgument, name + ": world of another pixel format");
        }
        // The common size keeps both pixel lookups in bounds. A 100x80 source and a 120x60
        // destination give 100x60, and an area from (90, 50) to (130, 70) is then cut to (90, 50)
        // to (100, 60).
        const IntRect both{0, 0, std::min(s->world.width, d->world.width),
                           std::min(s->world.height, d->world.height)};
        // Without an area, the destination's extent hint is used, and it is clipped in the same
        // way.
        const IntRect r = Intersect(area ? *area : d->world.extent_hint, both);
        // Nothing to do counts as success, and the row function is not called.
        if (IsEmpty(r)) return 0;
        RowJob<Pixel> job{&s->world, &d->world, r, refcon, row_fn};
        // The job lives on this stack frame, so it must stay alive until the rows are done; the
        // code is read afterwards.
        ParallelFor(Height(r), kIterateRowsPerChunk, ctx.threads, RunRows<Pixel>, &job);
        return job.code.load();
    });
}

}  // namespace

// The two unnamed integers belong to the callback's signature and are ignored, here and in the
// other two entry points.
int32_t HostIterate8(HostInData* in_data, int32_t, int32_t, EffectWorld* src, const IntRect* area,
                     void* refcon, RowFn8 row_fn, EffectWorld* dst) {
    return Iterate<Pixel8>(in_data, src, area, refcon, row_fn, dst);
}

int32_t HostIterate16(HostInData* in_data, int32_t, int32_t, EffectWorld* src, const IntRect* area,
                      void* refcon, RowFn16 row_fn, EffectWorld* dst) {
    return Iterate<Pixel16>(in_data, src, area, refcon, row_fn, dst);
}

int32_t HostIterateFloat(HostInData* in_data, int32_t, int32_t, EffectWorld* src,
                         const IntRect* area, void* refcon, RowFnFloat row_fn, EffectWorld* dst) {
    return Iterate<PixelFloat>(in_data, src, area, refcon, row_fn, dst);
}

}  // namespace lumetra
