// Host service tables: interact and util callbacks, the suite broker and the suites.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/param_def.h"
#include "host/string_table.h"
#include "host/types.h"
#include "host/world.h"

// Lays out the tables of function pointers through which an effect calls its host: parameter and
// string services, utilities, and suites asked for by name and version. The position of a slot is
// a binary contract, so reserved arrays hold the gaps and the static_asserts stop the build when a
// checked slot moves. HostInData is only declared here because the header that defines it includes
// this one.
struct HostInData;

using RowFn8 = int32_t (*)(void* refcon, int32_t x, int32_t y, Pixel8* in, Pixel8* out);
using RowFn16 = int32_t (*)(void* refcon, int32_t x, int32_t y, Pixel16* in, Pixel16* out);
using RowFnFloat = int32_t (*)(void* refcon, int32_t x, int32_t y, PixelFloat* in, PixelFloat* out);

// One signature serves all three depths; only the type of row_fn changes with the pixel. A row
// function's own signature takes a single x, y and a pair of pixel pointers, plus an untyped
// refcon like the one given here.
template <typename RowFn>
using IterateFn = int32_t (*)(HostInData* in_data, int32_t progress_base, int32_t progress_final,
                              EffectWorld* src, const IntRect* area, void* refcon, RowFn row_fn,
                              EffectWorld* dst);

using HostFn = void (*)();  // a slot the effect never calls

// HostInData embeds this table by value, so adding or removing a slot would shift every field
// after it in that record.
struct InteractCallbacks {
    int32_t (*checkout_param)(EffectRef effect_ref, int32_t index, int32_t time, int32_t time_step,
                              uint32_t time_scale, ParamDef* out);
    int32_t (*checkin_param)(EffectRef effect_ref, ParamDef* param);
    int32_t (*add_param)(EffectRef effect_ref, int32_t index, const ParamDef* def);
    // Nine 8-byte pointers fill 0x18 to 0x5F and bring load_string_table to 0x60.
    HostFn reserved_18[9];
    int32_t (*load_string_table)(StringTableDesc** table, int32_t key);
    const char* (*get_string)(StringTableDesc* table, int32_t index, int32_t a, int32_t b);
    int32_t (*release_string_table)(StringTableDesc** table);
    HostFn reserved_78[7];
};

// The offset checks below end at 0x70, so only this size check notices a wrong length in the last
// reserved array: 0x78 + 7 * 8 = 0xB0.
static_assert(sizeof(InteractCallbacks) == 0xB0);
static_assert(offsetof(InteractCallbacks, checkout_param) == 0x00);
static_assert(offsetof(InteractCallbacks, checkin_param) == 0x08);
static_assert(offsetof(InteractCallbacks, add_param) == 0x10);
static_assert(offsetof(InteractCallbacks, load_string_table) == 0x60);
static_assert(offsetof(InteractCallbacks, get_string) == 0x68);
static_assert(offsetof(InteractCallbacks, release_string_table) == 0x70);

// HostInData holds this table by pointer, so its length does not affect that record, but each slot
// must still keep its own offset.
struct UtilCallbacks {
    HostFn reserved_000[11];
    IterateFn<RowFn8> iterate8;  // 0x058
    HostFn reserved_060[8];
    Handle (*new_handle)(uint64_t size);  // 0x0A0
    HostFn reserved_0a8[2];
    int32_t (*dispose_handle)(Handle handle);  // 0x0B8
    HostFn reserved_0c0[4];
    double (*ceil)(double x);  // 0x0E0
    HostFn reserved_0e8[8];
    double (*pow)(double x, double y);  // 0x128
    HostFn reserved_130[3];
    int32_t (*sprintf)(char* dst, const char* format, ...);  // 0x148
    char* (*strcpy)(char* dst, const char* src);             // 0x150
    // Twenty pointers are 0xA0 bytes: 0x158 + 0xA0 = 0x1F8, where iterate16 must be.
    HostFn reserved_158[20];
    IterateFn<RowFn16> iterate16;  // 0x1F8
};

static_assert(offsetof(UtilCallbacks, iterate8) == 0x058);
static_assert(offsetof(UtilCallbacks, new_handle) == 0x0A0);
static_assert(offsetof(UtilCallbacks, dispose_handle) == 0x0B8);
static_assert(offsetof(UtilCallbacks, ceil) == 0x0E0);
static_assert(offsetof(UtilCallbacks, pow) == 0x128);
static_assert(offsetof(UtilCallbacks, sprintf) == 0x148);
static_assert(offsetof(UtilCallbacks, strcpy) == 0x150);
static_assert(offsetof(UtilCallbacks, iterate16) == 0x1F8);

// A suite comes back as an untyped pointer, so the caller must cast it to the struct that belongs
// to the exact name and version it asked for; the compiler cannot catch a mismatch. Release takes
// the same name and version, not the pointer.
struct BasicSuite {
    int32_t (*acquire_suite)(const char* name, int32_t version, const void** out);
    int32_t (*release_suite)(const char* name, int32_t version);
};

static_assert(offsetof(BasicSuite, acquire_suite) == 0x00);
static_assert(offsetof(BasicSuite, release_suite) == 0x08);

// "HS World Suite", version 2
struct WorldSuite2 {
    HostFn reserved_0[2];
    int32_t (*get_pixel_format)(const EffectWorld* world, uint32_t* tag);  // slot 2
};

// "NVB Blur Suite", version 1
struct BlurSuite1 {
    int32_t (*blur)(EffectRef effect_ref, const EffectWorld* src, float radius_a, float radius_b,
                    int32_t mode, int32_t opt1, int32_t opt2, int32_t opt3, EffectWorld* dst);
};

// "HS iterateFloat Suite", version 1
struct IterateFloatSuite1 {
    // Float rows go through this suite, while the 8-bit and 16-bit iterators are slots of
    // UtilCallbacks.
    IterateFn<RowFnFloat> iterate;
};

static_assert(offsetof(WorldSuite2, get_pixel_format) == 2 * sizeof(void*));
static_assert(offsetof(BlurSuite1, blur) == 0);
static_assert(offsetof(IterateFloatSuite1, iterate) == 0);
