// What stands in the table slots the host does not serve.
#pragma once

#include <cstdint>

#include "host/callbacks.h"
#include "lumetra/host_errors.h"

namespace lumetra {

// Answers a call of an unserved slot with an error code instead of jumping to null.
inline int64_t NotServed() { return kHostErrBadArgument; }
inline HostFn Unprovided() { return reinterpret_cast<HostFn>(&NotServed); }

}  // namespace lumetra
