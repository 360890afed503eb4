// A suite held for one scope, and the guard that turns its exceptions into codes.
#pragma once

#include <cstdint>
#include <new>

#include "host/codes.h"
#include "host/in_out_data.h"
#include "wrappers/error_message.h"
#include "wrappers/suites.h"

// The only exception object the effect throws: an error code.
[[noreturn]] inline void ThrowCode(int32_t code) { throw code; }

// Acquires in the constructor and releases, through the same broker, in the
// destructor. A refused acquisition throws 13 and releases nothing; no broker, or
// a zero code that comes without a table, counts as refused.
template <typename Suite>
class ScopedSuite {
public:
    ScopedSuite(const HostInData* in_data, const char* name, int32_t version, HostOutData* out_data,
                const char* error_text)
        : basic_(in_data->basic), name_(name), version_(version) {
        const void* table = nullptr;
        const int32_t err =
            basic_ ? basic_->acquire_suite(name, version, &table) : ERR_MISSING_SUITE;
        if (err != ERR_NONE || table == nullptr) {
            if (out_data != nullptr) {
                ReportErrorMessage(in_data, out_data,
                                   error_text ? error_text : kAcquireSuiteMessage);
            }
            ThrowCode(ERR_MISSING_SUITE);
        }
        suite_ = static_cast<const Suite*>(table);
    }

    ~ScopedSuite() {
        if (suite_ != nullptr) basic_->release_suite(name_, version_);
    }

    ScopedSuite(const ScopedSuite&) = delete;
    ScopedSuite& operator=(const ScopedSuite&) = delete;

    const Suite* operator->() const { return suite_; }

private:
    const Suite* suite_ = nullptr;
    const BasicSuite* basic_;
    const char* name_;  // a string constant; kept, not copied
    int32_t version_;
};

// Runs body; a thrown code, or memory running out, comes back as a code. The
// holder inside body is destroyed (its suite released) before the code returns.
template <typename Body>
int32_t GuardSuiteCall(Body body) {
    try {
        body();
        return ERR_NONE;
    } catch (int32_t code) {
        return code;
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
}
