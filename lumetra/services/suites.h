// The suite broker: named, versioned function tables, acquired and released.
#pragma once

#include <cstdint>

#include "services/host_state.h"

namespace lumetra {

// acquire_suite and release_suite of BasicSuite. An unknown name or version is
// refused with kHostErrUnknownSuite and a null table.
int32_t HostAcquireSuite(const char* name, int32_t version, const void** out);
int32_t HostReleaseSuite(const char* name, int32_t version);

// At unload: reports every suite acquired more often than released.
void ReportUnreleasedSuites(Plugin::State& plugin);

}  // namespace lumetra
