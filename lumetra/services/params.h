// The parameter services: the plug-in declares parameters, the host keeps them
// and answers checkouts with their value at the asked time.
#pragma once

#include <cstdint>

#include "host/param_def.h"
#include "services/host_state.h"

namespace lumetra {

// checkout_param, checkin_param and add_param of InteractCallbacks.
int32_t HostCheckoutParam(EffectRef effect_ref, int32_t index, int32_t time, int32_t time_step,
                          uint32_t time_scale, ParamDef* out);
int32_t HostCheckinParam(EffectRef effect_ref, ParamDef* param);
int32_t HostAddParam(EffectRef effect_ref, int32_t index, const ParamDef* def);

// The host's copy of a parameter with its value at `frame`.
ParamDef ParamDefAt(const HostParam& param, double frame);

// Throws Error when `value` is not one the parameter accepts: a slider's value
// outside its valid range, a popup's that names no choice.
void CheckValue(const HostParam& param, double value);

}  // namespace lumetra
