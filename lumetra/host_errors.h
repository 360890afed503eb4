// The stand-in host's own error codes, returned by its callbacks and suites.
#pragma once

#include <cstdint>

namespace lumetra {

constexpr int32_t kHostErrBadArgument = 520;   // a call's arguments break its contract
constexpr int32_t kHostErrUnknownSuite = 521;  // no suite of that name and version
constexpr int32_t kHostErrNotFound = 522;      // no such parameter, checkout or handle
constexpr int32_t kHostErrOutOfMemory = 523;   // the host could not allocate
constexpr int32_t kHostErrInjected = 524;      // default code of an injected fault
constexpr int32_t kHostErrPluginThrew = 525;   // an exception came out of the plug-in

}  // namespace lumetra
