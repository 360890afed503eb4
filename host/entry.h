// The effect's one entry point, as every host calls it.
#pragma once

#include <cstdint>

#include "host/in_out_data.h"
#include "host/param_def.h"
#include "host/world.h"

#if defined(_WIN32)
#define EFFECT_EXPORT __declspec(dllexport)
#else
#define EFFECT_EXPORT __attribute__((visibility("default")))
#endif

// One C function receives every command as a number, with the same six arguments each time.
constexpr const char* kEntryPointName = "EffectMainExtra";

using EffectMainFn = int32_t (*)(int32_t cmd, HostInData* in_data, HostOutData* out_data,
                                 ParamDef** params, EffectWorld* output, void* extra);

// C linkage keeps the symbol unmangled, so it reads exactly as kEntryPointName; a change of name
// or parameters must be made there and in EffectMainFn too.
extern "C" EFFECT_EXPORT int32_t EffectMainExtra(int32_t cmd, HostInData* in_data,
                                                 HostOutData* out_data, ParamDef** params,
                                                 EffectWorld* output, void* extra);
