// CMD_RENDER: the whole frame, with the values the host put into params.
#include "host/codes.h"
#include "render/choke_render.h"
#include "render/render_commands.h"

int32_t Render(HostInData* in_data, HostOutData* out_data, ParamDef** params, EffectWorld* output) {
    const bool matte = params[PARAM_VIEW]->u.popup.value == VIEW_MATTE;
    return RenderChoke(in_data, out_data, &params[PARAM_INPUT]->u.layer.world,
                       params[PARAM_CHOKE]->u.slider.value, matte, output);
}
