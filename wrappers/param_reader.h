// The current value word of one parameter, checked out and checked in again.
#pragma once

#include <cstdint>

#include "host/in_out_data.h"

// value receives the first word of the value part unconverted (a popup's choice or
// a slider's Fixed); it is written whenever the checkout succeeds, even when the
// checkin then fails.
int32_t ReadParamValue(const HostInData* in_data, int32_t index, int32_t* value);
