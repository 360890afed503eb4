// Layer checkouts. A requested rectangle is clipped to the layer (an inverted or
// empty one is empty); the pixels come back as a read-only view of the layer. With
// the repeat edge the layer goes on beyond its bounds, as far as any blur reaches,
// and pixels there come from the layer's margin where it has one wide enough,
// else from a copy, with the edge pixels repeated.
#include "services/layer_checkout.h"

#include "frames/edge_repeat.h"
#include "frames/frame_call.h"
#include "host/codes.h"
#include "host/rect.h"
#include "lumetra/host_errors.h"
#include "services/call_context.h"

namespace lumetra {

namespace {

// How far beyond a repeat edge a checkout may reach: past any blur's reach, and
// small enough that the frame's placement limit keeps every rectangle in 32 bits.
constexpr int32_t kMaxRepeat = 1 << 16;

IntRect CheckoutRect(const FrameCall& frame, const IntRect& requested) {
    if (frame.edge == Edge::Transparent) return Intersect(requested, frame.layer_rect);
    return Intersect(requested, Grown(frame.layer_rect, kMaxRepeat, kMaxRepeat));
}

// The frame of a command that may use the two-phase callbacks, or null.
FrameCall* FrameFor(CallContext& ctx, EffectRef effect_ref, int32_t command) {
    if (!ctx.frame || ctx.command != command || !SameEffect(ctx, effect_ref)) return nullptr;
    return ctx.frame;
}

}  // namespace

int32_t HostCheckoutLayer(EffectRef effect_ref, int32_t index, int32_t checkout_id,
                          const RenderRequest* request, int32_t, int32_t, uint32_t,
                          CheckoutResult* result) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        FrameCall* frame = FrameFor(ctx, effect_ref, CMD_PRE_RENDER);
        if (!frame) return Refuse(ctx, kHostErrBadArgument, "checkout_layer: outside pre-render");
        if (int32_t code = Injected(ctx, HostCall::CheckoutLayer)) return code;
        if (index != PARAM_INPUT || !request || !result) {
            return Refuse(ctx, kHostErrBadArgument,
                          "checkout_layer: layer " + std::to_string(index) + " or records missing");
        }
        IntRect rect = CheckoutRect(*frame, request->rect);
        frame->checkouts[checkout_id] = rect;
        result->result_rect = rect;
        result->max_result_rect = frame->layer_rect;
        return 0;
    });
}

int32_t HostCheckoutLayerPixels(EffectRef effect_ref, int32_t checkout_id, EffectWorld** world) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        FrameCall* frame = FrameFor(ctx, effect_ref, CMD_REGION_RENDER);
        if (!frame) {
            return Refuse(ctx, kHostErrBadArgument, "checkout_layer_pixels: outside region render");
        }
        if (int32_t code = Injected(ctx, HostCall::CheckoutLayerPixels)) return code;
        if (!world) return Refuse(ctx, kHostErrBadArgument, "checkout_layer_pixels: no world");
        auto it = frame->checkouts.find(checkout_id);
        if (it == frame->checkouts.end()) {
            return Refuse(ctx, kHostErrNotFound,
                          "checkout_layer_pixels: no checkout " + std::to_string(checkout_id));
        }
        const IntRect& rect = it->second;
        const Image* pixels = frame->layer;
        if (!Contains(frame->layer_rect, rect) && Contains(WithMargin(*frame->layer), rect)) {
            RepeatEdges(*frame->layer, rect, ViewOf(*frame->layer, rect));
        } else if (!Contains(frame->layer_rect, rect)) {
            Image& extended = frame->extended.emplace_back(TakeSpare(
                frame->spare, int(Width(rect)), int(Height(rect)), frame->layer->depth()));
            extended.x = rect.left;
            extended.y = rect.top;
            RepeatEdges(*frame->layer, rect, extended.world());
            pixels = &extended;
        }
        *world = HandOut(*frame, ViewOf(*pixels, rect), false);
        return 0;
    });
}

int32_t HostCheckinLayerPixels(EffectRef effect_ref, int32_t checkout_id) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        FrameCall* frame = FrameFor(ctx, effect_ref, CMD_REGION_RENDER);
        if (!frame)
            return Refuse(ctx, kHostErrBadArgument, "checkin_layer_pixels: outside region render");
        if (!frame->checkouts.count(checkout_id)) {
            return Refuse(ctx, kHostErrNotFound,
                          "checkin_layer_pixels: no checkout " + std::to_string(checkout_id));
        }
        return 0;
    });
}

int32_t HostCheckoutOutput(EffectRef effect_ref, EffectWorld** world) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        FrameCall* frame = FrameFor(ctx, effect_ref, CMD_REGION_RENDER);
        if (!frame || !frame->output_known) {
            return Refuse(ctx, kHostErrBadArgument, "checkout_output: outside region render");
        }
        if (int32_t code = Injected(ctx, HostCall::CheckoutOutput)) return code;
        if (!world) return Refuse(ctx, kHostErrBadArgument, "checkout_output: no world");
        *world = HandOut(*frame, frame->output, true);
        return 0;
    });
}

}  // namespace lumetra
