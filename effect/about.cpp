// The about text: string entry 0 formatted with the version numbers.
#include "effect/identity.h"
#include "effect/lifecycle.h"
#include "effect/string_table.h"
#include "host/codes.h"

int32_t About(HostInData* in_data, HostOutData* out_data) {
    StringTableDesc* table = GlobalBlockOf(in_data->global_data)->string_table;
    const char* format = in_data->inter.get_string(table, STR_ABOUT, 0, 0);
    in_data->utils->sprintf(out_data->return_msg, format, kAboutVersionMajor, kAboutVersionMinor);
    return ERR_NONE;
}
