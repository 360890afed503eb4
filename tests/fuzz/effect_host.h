// A host for fuzzing EffectMainExtra in-process. Every callback and suite checks its
// side of the contract and aborts on a breach (the fuzzer reports it), keeps a ledger
// of what the effect holds, and can be told to fail at one chosen call.
#pragma once

#include <cstdint>
#include <vector>

#include "host/in_out_data.h"
#include "host/two_phase.h"

// How the chosen call fails. OutOfMemory throws std::bad_alloc, and only from the
// suite functions behind the effect's guarded wrappers; elsewhere it acts as Code.
enum class FaultKind : uint8_t { Code, NullResult, OutOfMemory };

enum class FuzzedCall : uint8_t {
    None,
    CheckoutParam,
    CheckinParam,
    AddParam,
    LoadStringTable,
    ReleaseStringTable,
    NewHandle,
    DisposeHandle,
    Iterate8,
    Iterate16,
    IterateFloat,
    AcquireWorldSuite,
    AcquireScopedSuite,  // blur or float iterate, held by the effect's scoped holder
    ReleaseSuite,
    GetPixelFormat,
    Blur,
    CheckoutLayer,
    CheckoutLayerPixels,
    CheckoutOutput,
};

struct FaultPlan {
    int64_t fail_at = -1;  // index among the calls that can fail; -1: none fails
    int32_t code = 7;      // nonzero
    FaultKind kind = FaultKind::Code;
};

struct FuzzWorld {
    std::vector<uint8_t> pixels;  // exactly width x height pixels, so overruns are caught
    EffectWorld world{};
};

struct Ledger {
    int64_t failable_calls = 0;
    FuzzedCall fired = FuzzedCall::None;
    FaultKind fired_kind = FaultKind::Code;
    int suites_held[3] = {};  // world, blur, float iterate
    std::vector<const ParamDef*> params_out;
    std::vector<Handle> handles;
    bool table_loaded = false;
    StringTableDesc* table_left_by_failed_load = nullptr;
    bool failed_load_released = false;
    int add_param_calls = 0;
    std::vector<const char*> strings_given;
};

struct TwoPhase {
    RenderRequest host_request{};  // what the host asked of the effect
    CheckoutResult answer{};       // what checkout_layer reports
    bool layer_checked_out = false;
    int64_t expansion_x = -1;  // the widening the effect asked for
    int64_t expansion_y = -1;
};

struct FuzzHost {
    HostInData in{};
    HostOutData out{};
    UtilCallbacks utils{};
    BasicSuite basic{};
    PreRenderCallbacks pre_render_cb{};
    RegionRenderCallbacks region_render_cb{};
    FaultPlan plan;
    Ledger ledger;
    int32_t view_word = 1;
    Fixed choke_word = 0;
    FuzzWorld input;
    FuzzWorld output;
    std::vector<const EffectWorld*> worlds;  // every world the effect may hand back
    TwoPhase two_phase;
};

// The one host; callbacks without a context argument find it here.
FuzzHost& ResetFuzzHost();

[[noreturn]] void HostFault(const char* what);

// The code a command must return when `fired` failed as `kind` (0: ignored by design).
int32_t ExpectedCode(FuzzedCall fired, FaultKind kind, int32_t code);

// Nothing held between commands: suites released, parameters checked in.
void CheckNothingHeld(const FuzzHost& host);
