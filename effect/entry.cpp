// The exported entry point: one handler per command selector, codes passed back as
// they come. Selectors without a handler, negative ones included, answer 0.
#include "host/entry.h"

#include "effect/lifecycle.h"
#include "host/codes.h"
#include "render/render_commands.h"

extern "C" int32_t EffectMainExtra(int32_t cmd, HostInData* in_data, HostOutData* out_data,
                                   ParamDef** params, EffectWorld* output, void* extra) {
    switch (cmd) {
        case CMD_ABOUT:
            return About(in_data, out_data);
        case CMD_GLOBAL_SETUP:
            return GlobalSetup(in_data, out_data);
        case CMD_GLOBAL_SETDOWN:
            return GlobalSetdown(in_data, out_data);
        case CMD_PARAMS_SETUP:
            return ParamsSetup(in_data, out_data);
        case CMD_RENDER:
            return Render(in_data, out_data, params, output);
        case CMD_PRE_RENDER:
            return PreRender(in_data, static_cast<PreRenderExtra*>(extra));
        case CMD_REGION_RENDER:
            return RegionRender(in_data, out_data, static_cast<RegionRenderExtra*>(extra));
        default:
            return ERR_NONE;
    }
}
