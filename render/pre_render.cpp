// CMD_PRE_RENDER: ask for the input the blur reaches, report what comes out.
#include "choke/choke_window.h"
#include "host/codes.h"
#include "host/rect.h"
#include "render/render_commands.h"
#include "wrappers/param_reader.h"

namespace {

struct Expansion {
    int32_t x;
    int32_t y;
};

// Twice the radius on every side, x first. The radius already carries the
// downsample factors, so they are not applied a second time here.
Expansion BlurReach(const HostInData* in_data, double radius) {
    const float reach = static_cast<float>(radius) * 2.0f;
    const int32_t x = static_cast<int32_t>(in_data->utils->ceil(reach));
    const int32_t y = static_cast<int32_t>(in_data->utils->ceil(reach));
    return {x, y};
}

}  // namespace

int32_t PreRender(HostInData* in_data, PreRenderExtra* extra) {
    Fixed choke = 0;
    int32_t err = ReadParamValue(in_data, PARAM_CHOKE, &choke);
    if (err != ERR_NONE) return err;

    int32_t unused_level = 0;
    double radius = 0.0;
    err = ComputeChokeWindow(in_data, choke, &unused_level, &unused_level, &radius);
    if (err != ERR_NONE) return err;
    const Expansion expansion = BlurReach(in_data, radius);

    RenderRequest request = extra->input->request;  // the host's bytes travel unchanged
    request.rect = Grown(request.rect, expansion.x, expansion.y);
    request.field = 0;
    request.channel_mask |= kChannelAlpha;
    // A spread can reveal pixels whose alpha was 0, so their color is wanted.
    request.preserve_rgb_of_zero_alpha = 1;

    CheckoutResult checkout{};
    err = extra->cb->checkout_layer(in_data->effect_ref, PARAM_INPUT, kInputCheckoutId, &request,
                                    in_data->current_time, in_data->time_step, in_data->time_scale,
                                    &checkout);
    if (err != ERR_NONE) return err;

    // Only left against right decides emptiness; the clip is to the unwidened request.
    if (checkout.result_rect.left != checkout.result_rect.right) {
        extra->output->result_rect = Clamped(Grown(checkout.result_rect, expansion.x, expansion.y),
                                             extra->input->request.rect);
    }
    extra->output->max_result_rect = Grown(checkout.max_result_rect, expansion.x, expansion.y);
    return ERR_NONE;
}
