// CMD_REGION_RENDER: render the input checked out at pre-render into the output.
#include "host/codes.h"
#include "render/choke_render.h"
#include "render/render_commands.h"
#include "wrappers/param_reader.h"

// Gathers what the second render phase needs and passes it to RenderChoke: the View and Choke
// values, the input pixels checked out earlier, and the host's output world. The first step that
// fails ends the command with its code, before anything is rendered.
int32_t RegionRender(HostInData* in_data, HostOutData* out_data, RegionRenderExtra* extra) {
    int32_t view = 0;
    int32_t err = ReadParamValue(in_data, PARAM_VIEW, &view);
    if (err != ERR_NONE) return err;
    Fixed choke = 0;
    err = ReadParamValue(in_data, PARAM_CHOKE, &choke);
    if (err != ERR_NONE) return err;

    EffectWorld* input = nullptr;
    err = extra->cb->checkout_layer_pixels(in_data->effect_ref, kInputCheckoutId, &input);
    if (err != ERR_NONE) return err;
    EffectWorld* output = nullptr;
    err = extra->cb->checkout_output(in_data->effect_ref, &output);
    if (err != ERR_NONE) return err;

    return RenderChoke(in_data, out_data, input, choke, view == VIEW_MATTE, output);
}
