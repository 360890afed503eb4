// Reporting a fault to the host: the display flag and one text in return_msg.
#pragma once

#include "host/in_out_data.h"

// The text goes through the host's sprintf as the whole format, so callers pass
// constants without conversion specifications.
void ReportErrorMessage(const HostInData* in_data, HostOutData* out_data, const char* text);
