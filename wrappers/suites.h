// Acquiring and releasing a host suite, with the failure reported to the host.
#pragma once

#include <cstdint>

#include "host/in_out_data.h"

constexpr const char* kAcquireSuiteMessage = "Not able to acquire LMFX Suite.";
constexpr const char* kReleaseSuiteMessage = "Not able to release LMFX Suite.";

// Success is judged by the table alone: a table left with a nonzero code counts.
// On failure: 516, the flag, and error_text (or the default text) in out_data.
int32_t LMFX_AcquireSuite(const HostInData* in_data, HostOutData* out_data, const char* name,
                          int32_t version, const char* error_text, const void** suite_out);

// Fails only without a broker; what the broker's release returns is not looked at.
int32_t LMFX_ReleaseSuite(const HostInData* in_data, HostOutData* out_data, const char* name,
                          int32_t version, const char* error_text);
