// A host of the smallest kind, of its own: the records, callbacks and suites the
// effect calls, one effect at a time. The same source is built natively and for
// Windows, so both builds of the effect can be driven alike and their pixels compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/entry.h"
#include "host/in_out_data.h"
#include "host/param_def.h"
#include "host/two_phase.h"
#include "tests/windows/host_frame.h"

struct HostCounts {
    int handles_alive = 0;
    int suites_held = 0;
    int params_out = 0;  // checked out and not yet checked in
    int tables_loaded = 0;
};

struct MinimalHost {
    EffectMainFn entry = nullptr;
    HostInData in{};
    HostOutData out{};
    UtilCallbacks utils{};
    BasicSuite basic{};

    std::vector<ParamDef> params;  // as added, parameter 1 first
    int32_t view = VIEW_FINAL_OUTPUT;
    Fixed choke = 0;
    HostCounts counts;

    // The two-phase render: the input and its checked-out part, the output region.
    const Frame* input = nullptr;
    IntRect checkout_rect{};
    Frame checkout_pixels;
    EffectWorld checkout_world{};
    Frame region_output;
    EffectWorld region_world{};
};

// Wires the callbacks and points them at `host`; one host is live at a time.
void StartHost(MinimalHost* host, EffectMainFn entry);

int32_t Send(MinimalHost& host, int32_t cmd, ParamDef** params = nullptr,
             EffectWorld* output = nullptr, void* extra = nullptr);

// The text the host's string service gives for a table entry: what follows the "=".
const char* DisplayText(const StringTableDesc* table, int32_t index);

// CMD_RENDER of the whole input into a new frame of its size.
int32_t RenderWhole(MinimalHost& host, const Frame& input, Frame* output);

struct TwoPhaseResult {
    IntRect result_rect{};
    IntRect max_result_rect{};
    IntRect checkout_rect{};
};

// CMD_PRE_RENDER then CMD_REGION_RENDER of `region` of the input.
int32_t RenderRegion(MinimalHost& host, const Frame& input, IntRect region, Frame* output,
                     TwoPhaseResult* result);
