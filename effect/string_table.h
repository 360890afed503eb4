// The effect's texts as the host's string service reads them, and the global block
// that keeps the loaded table from setup to setdown.
#pragma once

#include <cstdint>

#include "host/string_table.h"
#include "host/types.h"

enum StringIndex : int32_t {
    STR_ABOUT = 0,  // a format with two integer conversions: major, minor
    STR_VIEW_NAME = 1,
    STR_VIEW_CHOICES = 2,
    STR_CHOKE_NAME = 3,
};

// Static data handed to the host by address; neither side writes it.
extern const StringTableDesc kStringTable;

// The block behind the global handle.
struct GlobalBlock {
    StringTableDesc* string_table;  // what load_string_table left
};

static_assert(sizeof(GlobalBlock) == 8);

inline GlobalBlock* GlobalBlockOf(Handle global_data) {
    return static_cast<GlobalBlock*>(*global_data);
}
