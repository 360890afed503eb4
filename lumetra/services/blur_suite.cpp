// The blur suite: mode 113 with options 1, 0, 0 is the only call served; the
// worlds must be ones the host handed out, dst writable. The engine does the rest.
#include "services/blur_suite.h"

#include <cmath>
#include <new>

#include "blur/blur.h"
#include "frames/frame_call.h"
#include "host/codes.h"
#include "lumetra/host_errors.h"
#include "services/call_context.h"

namespace lumetra {

int32_t HostBlur(EffectRef effect_ref, const EffectWorld* src, float radius_a, float radius_b,
                 int32_t mode, int32_t opt1, int32_t opt2, int32_t opt3, EffectWorld* dst) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        if (!SameEffect(ctx, effect_ref)) {
            return Refuse(ctx, kHostErrBadArgument, "blur: not this effect's reference");
        }
        if (int32_t code = Injected(ctx, HostCall::Blur)) return code;
        if (mode != kBlurMode || opt1 != kBlurOpt1 || opt2 != kBlurOpt2 || opt3 != kBlurOpt3) {
            return Refuse(ctx, kHostErrBadArgument,
                          "blur: mode " + std::to_string(mode) + " with options " +
                              std::to_string(opt1) + ", " + std::to_string(opt2) + ", " +
                              std::to_string(opt3) + " is not served");
        }
        if (std::isinf(radius_a) || std::isinf(radius_b)) {
            return Refuse(ctx, kHostErrBadArgument, "blur: infinite radius");
        }
        const KnownWorld* s = ctx.frame ? FindWorld(ctx.frame->worlds, src) : nullptr;
        const KnownWorld* d = ctx.frame ? FindWorld(ctx.frame->worlds, dst) : nullptr;
        if (!s || !d)
            return Refuse(ctx, kHostErrBadArgument, "blur: a world the host did not hand out");
        if (!d->writable) {
            return Refuse(ctx, kHostErrBadArgument, "blur: destination is the read-only layer");
        }
        // The engine reads the trusted copies; the same world twice means in place.
        int32_t code = BlurAlpha(&s->world, radius_a, radius_b, const_cast<EffectWorld*>(&d->world),
                                 ctx.threads);
        if (code) Refuse(ctx, code, "blur: the engine refused the call");
        return code;
    });
}

}  // namespace lumetra
