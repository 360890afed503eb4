// The text services: sprintf and strcpy that never write past their destination.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/call_context.h"

namespace lumetra {

// Room for a destination the host did not hand out: the name field of a
// ParamDef on the plug-in's own stack, the only other place it writes texts.
constexpr size_t kUnknownTextCapacity = 32;

// Bytes available at dst, NUL included: to the end of a field the host knows,
// or kUnknownTextCapacity.
size_t TextCapacity(const CallContext* context, const char* dst);

// sprintf and strcpy of UtilCallbacks: a longer text is cut and NUL-terminated,
// and the cut is reported as a fault.
int32_t HostSprintf(char* dst, const char* format, ...);
char* HostStrcpy(char* dst, const char* src);

// The text fields of a ParamDef the host hands out, for TextCapacity.
void AddParamTextFields(CallContext& context, ParamDef& def);

}  // namespace lumetra
