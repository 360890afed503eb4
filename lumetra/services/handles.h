// The handle service: blocks the plug-in allocates through the host.
#pragma once

#include <cstdint>

#include "host/types.h"
#include "services/host_state.h"

namespace lumetra {

constexpr uint64_t kMaxHandleSize = uint64_t{1} << 32;

// new_handle and dispose_handle of UtilCallbacks.
Handle HostNewHandle(uint64_t size);
int32_t HostDisposeHandle(Handle handle);

// At unload: reports every handle still alive as a fault and frees it.
void ReleaseLeftoverHandles(Plugin::State& plugin);

}  // namespace lumetra
