// Acquiring and releasing a host suite, with the failure reported to the host.
#include "wrappers/suites.h"

#include "host/codes.h"
#include "wrappers/error_message.h"

// Acquires and releases a suite for callers that keep the table pointer themselves, so a
// successful acquire must be paired with a release of the same name and version. Failures return a
// code after the message is written to out_data.
int32_t LMFX_AcquireSuite(const HostInData* in_data, HostOutData* out_data, const char* name,
                          int32_t version, const char* error_text, const void** suite_out) {
    *suite_out = nullptr;
    if (in_data->basic != nullptr) in_data->basic->acquire_suite(name, version, suite_out);
    // Since the pointer was cleared first, null here covers both a missing broker and a refusal
    // that wrote nothing.
    if (*suite_out != nullptr) return ERR_NONE;
    ReportErrorMessage(in_data, out_data, error_text ? error_text : kAcquireSuiteMessage);
    return ERR_HOST_CALLBACK;
}

int32_t LMFX_ReleaseSuite(const HostInData* in_data, HostOutData* out_data, const char* name,
                          int32_t version, const char* error_text) {
    if (in_data->basic != nullptr) {
        in_data->basic->release_suite(name, version);
        return ERR_NONE;
    }
    ReportErrorMessage(in_data, out_data, error_text ? error_text : kReleaseSuiteMessage);
    return ERR_HOST_CALLBACK;
}
