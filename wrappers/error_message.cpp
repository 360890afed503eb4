// Reporting a fault to the host: the display flag and one text in return_msg.
#include "wrappers/error_message.h"

#include "host/codes.h"

void ReportErrorMessage(const HostInData* in_data, HostOutData* out_data, const char* text) {
    out_data->out_flags |= OUT_FLAG_DISPLAY_ERROR_MESSAGE;
    in_data->utils->sprintf(out_data->return_msg, text);
}
