// The world suite: the pixel-format tag of a world the host handed out.
#include "services/world_suite.h"

#include "frames/frame_call.h"
#include "lumetra/host_errors.h"
#include "services/call_context.h"

namespace lumetra {

// Looks the world up among those of the current frame and copies out the tag from the record
// found, not through the plug-in's pointer. Outside a frame there are no worlds to search, so the
// call is refused. A refusal or an injected failure leaves the tag unwritten.
int32_t HostGetPixelFormat(const EffectWorld* world, uint32_t* tag) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        if (int32_t code = Injected(ctx, HostCall::GetPixelFormat)) return code;
        if (!tag) return Refuse(ctx, kHostErrBadArgument, "get_pixel_format: no tag");
        const KnownWorld* known = ctx.frame ? FindWorld(ctx.frame->worlds, world) : nullptr;
        if (!known) {
            return Refuse(ctx, kHostErrBadArgument,
                          "get_pixel_format: a world the host did not hand out");
        }
        *tag = known->world.pixel_format;
        return 0;
    });
}

}  // namespace lumetra
