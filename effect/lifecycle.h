// Commands that bracket the effect's life and declare its parameters.
#pragma once

#include <cstdint>

#include "host/in_out_data.h"

// About, ParamsSetup and GlobalSetdown read the global handle untested: the host
// sends them only between a successful setup and setdown.
int32_t GlobalSetup(HostInData* in_data, HostOutData* out_data);
int32_t About(HostInData* in_data, HostOutData* out_data);
int32_t GlobalSetdown(HostInData* in_data, HostOutData* out_data);
int32_t ParamsSetup(HostInData* in_data, HostOutData* out_data);
