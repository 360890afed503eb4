// The host's render commands: whole frame, and the two-phase pair.
#pragma once

#include <cstdint>

#include "host/in_out_data.h"
#include "host/param_def.h"
#include "host/two_phase.h"
#include "host/world.h"

// The one link between the two phases: the input layer's checkout id.
constexpr int32_t kInputCheckoutId = 0;

// CMD_RENDER: input, View and Choke Matte as they stand in params.
int32_t Render(HostInData* in_data, HostOutData* out_data, ParamDef** params, EffectWorld* output);

// CMD_PRE_RENDER: widens the host's request by the blur's reach and checks the
// input out under id 0. Writes no message: there is no output record.
int32_t PreRender(HostInData* in_data, PreRenderExtra* extra);

// CMD_REGION_RENDER: renders the pixels checked out under id 0 into the host's output.
int32_t RegionRender(HostInData* in_data, HostOutData* out_data, RegionRenderExtra* extra);
