// Global setup and setdown: the string table, the global handle, the capabilities.
#include "effect/identity.h"
#include "effect/lifecycle.h"
#include "effect/string_table.h"
#include "host/codes.h"

namespace {

// Releases what a failed load may have left, then tells the user; nothing else is
// written, so the host sees no capabilities and no handle. The release goes through
// the same variable whose address the load was given: a host may know it by it.
int32_t SetupFailed(const HostInData* in_data, HostOutData* out_data, StringTableDesc** table,
                    int32_t err) {
    if (*table != nullptr) in_data->inter.release_string_table(table);
    out_data->out_flags |= OUT_FLAG_DISPLAY_ERROR_MESSAGE;
    in_data->utils->strcpy(out_data->return_msg, kSetupErrorMessage);
    return err;
}

}  // namespace

int32_t GlobalSetup(HostInData* in_data, HostOutData* out_data) {
    // The host reads the table only; it takes a writable pointer all the same.
    StringTableDesc* table = const_cast<StringTableDesc*>(&kStringTable);
    const int32_t err = in_data->inter.load_string_table(&table, kStringTableLoadKey);
    if (err != ERR_NONE) return SetupFailed(in_data, out_data, &table, err);

    const Handle handle = in_data->utils->new_handle(sizeof(GlobalBlock));
    if (handle == nullptr) return SetupFailed(in_data, out_data, &table, ERR_OUT_OF_MEMORY);
    GlobalBlockOf(handle)->string_table = table;

    out_data->global_data = handle;
    in_data->global_data = handle;
    out_data->out_flags |= kGlobalOutFlags;
    out_data->out_flags2 |= kGlobalOutFlags2;
    out_data->my_version = kEffectVersionWord;
    return ERR_NONE;
}

// What the host's release and dispose return is not looked at: setdown cannot fail.
int32_t GlobalSetdown(HostInData* in_data, HostOutData* out_data) {
    StringTableDesc* table = GlobalBlockOf(in_data->global_data)->string_table;
    in_data->inter.release_string_table(&table);
    GlobalBlockOf(out_data->global_data)->string_table = nullptr;
    in_data->utils->dispose_handle(in_data->global_data);
    out_data->global_data = nullptr;
    in_data->global_data = nullptr;
    return ERR_NONE;
}
