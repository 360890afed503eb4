// The current value word of one parameter, checked out and checked in again.
#include "wrappers/param_reader.h"

#include <cstring>

#include "host/codes.h"
#include "host/param_def.h"

int32_t ReadParamValue(const HostInData* in_data, int32_t index, int32_t* value) {
    ParamDef param{};
    const int32_t err =
        in_data->inter.checkout_param(in_data->effect_ref, index, in_data->current_time,
                                      in_data->time_step, in_data->time_scale, &param);
    if (err != ERR_NONE) return err;
    std::memcpy(value, &param.u, sizeof *value);
    return in_data->inter.checkin_param(in_data->effect_ref, &param);
}
