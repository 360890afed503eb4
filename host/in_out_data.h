// HostInData and HostOutData: the records of every command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/callbacks.h"
#include "host/types.h"

// Fixes the byte layout of the two records that go with each command, one for what the host gives
// and one for what the effect answers. Fields are found by offset alone, so reserved arrays keep
// the gaps, and the static_asserts check the offset of each named field and both total sizes.
struct HostInData {
    InteractCallbacks inter;  // 0x000 to 0x0AF
    UtilCallbacks* utils;     // 0x0B0
    EffectRef effect_ref;     // 0x0B8
    uint8_t reserved_0c0[0x20];
    int32_t current_time;  // 0x0E0
    int32_t time_step;     // 0x0E4
    uint8_t reserved_0e8[0x08];
    uint32_t time_scale;  // 0x0F0
    // 0xF4 + 0x28 = 0x11C, a multiple of 4 but not of 8, so the scales that follow must not need
    // 8-byte alignment.
    uint8_t reserved_0f4[0x28];
    RationalScale downsample_x;  // 0x11C
    RationalScale downsample_y;  // 0x124
    // Ends at 0x138, a multiple of 8, so the compiler adds no padding of its own before the
    // handle.
    uint8_t reserved_12c[0x0C];
    Handle global_data;  // 0x138
    uint8_t reserved_140[0x40];
    BasicSuite* basic;  // 0x180
};

static_assert(offsetof(HostInData, inter) == 0x000);
static_assert(offsetof(HostInData, utils) == 0x0B0);
static_assert(offsetof(HostInData, effect_ref) == 0x0B8);
static_assert(offsetof(HostInData, current_time) == 0x0E0);
static_assert(offsetof(HostInData, time_step) == 0x0E4);
static_assert(offsetof(HostInData, time_scale) == 0x0F0);
static_assert(offsetof(HostInData, downsample_x) == 0x11C);
static_assert(offsetof(HostInData, downsample_y) == 0x124);
static_assert(offsetof(HostInData, global_data) == 0x138);
static_assert(offsetof(HostInData, basic) == 0x180);
static_assert(sizeof(HostInData) == 0x188);

constexpr int kReturnMsgSize = 300;

struct HostOutData {
    uint32_t my_version;  // 0x000
    uint8_t reserved_004[0x24];
    Handle global_data;  // 0x028
    int32_t num_params;  // 0x030
    uint8_t reserved_034[0x2C];
    uint32_t out_flags;               // 0x060
    // 300 bytes from 0x64 end exactly at 0x190, where out_flags2 starts, so a message and its
    // closing zero must fit in them or they overwrite the flags.
    char return_msg[kReturnMsgSize];  // 0x064 to 0x18F
    uint32_t out_flags2;              // 0x190
};

static_assert(offsetof(HostOutData, my_version) == 0x000);
static_assert(offsetof(HostOutData, global_data) == 0x028);
static_assert(offsetof(HostOutData, num_params) == 0x030);
static_assert(offsetof(HostOutData, out_flags) == 0x060);
static_assert(offsetof(HostOutData, return_msg) == 0x064);
static_assert(offsetof(HostOutData, out_flags2) == 0x190);
// out_flags2 ends at 0x194; the last 4 bytes are tail padding that rounds the record up to a
// multiple of 8.
static_assert(sizeof(HostOutData) == 0x198);
