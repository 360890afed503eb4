// The stand-in host's test harness: host calls armed to fail, and counts of what
// a plug-in acquired and released. For tests, which link lumetra_testing; the
// products neither include nor link it.
//
//   auto plugin = lumetra::LoadPlugin(path, {.fail = {{lumetra::HostCall::AddParam}}});
//   lumetra::Arm(fx, {lumetra::HostCall::Blur, 7, 1});  // the second blur answers 7
//   EXPECT_EQ(lumetra::CountersOf(fx).handles_alive, 1);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lumetra/lumetra.h"

namespace lumetra {

// Host callbacks and suite functions that a test can make fail.
enum class HostCall {
    CheckoutParam,
    CheckinParam,
    AddParam,
    LoadStringTable,
    ReleaseStringTable,
    NewHandle,  // fails by returning null
    DisposeHandle,
    Iterate8,
    Iterate16,
    IterateFloat,
    AcquireSuite,
    ReleaseSuite,
    GetPixelFormat,
    Blur,
    CheckoutLayer,
    CheckoutLayerPixels,
    CheckoutOutput,
};

// A host call armed to fail: the skip+1-th call fails with code (0: kHostErrInjected).
struct FailOnce {
    HostCall call;
    int32_t code = 0;
    int skip = 0;
};

struct LoadOptions {
    FaultReporter faults;
    std::vector<FailOnce> fail;  // armed for global setup, about and setdown
};

// Plugin::load with failures armed before global setup.
std::shared_ptr<Plugin> LoadPlugin(const std::string& path, const LoadOptions& options);

// Arms a failure for the instance's commands.
void Arm(Instance& instance, FailOnce failure);

struct Counters {
    int64_t suites_acquired = 0;
    int64_t suites_released = 0;
    int64_t params_checked_out = 0;
    int64_t params_checked_in = 0;
    int64_t handles_alive = 0;
};

// The plug-in's: calls of global setup, about and setdown; its live handles.
Counters CountersOf(const Plugin& plugin);
// The instance's calls; the plug-in's live handles.
Counters CountersOf(const Instance& instance);

}  // namespace lumetra
