// What the host keeps for each loaded plug-in and each effect instance.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/entry.h"
#include "host/param_def.h"
#include "host/string_table.h"
#include "lumetra/lumetra.h"
#include "lumetra/testing.h"
#include "services/readable_ranges.h"

namespace lumetra {

constexpr int64_t kDefaultPixelLimit = int64_t{1} << 28;

struct CounterSet {
    std::atomic<int64_t> suites_acquired{0};
    std::atomic<int64_t> suites_released{0};
    std::atomic<int64_t> params_checked_out{0};
    std::atomic<int64_t> params_checked_in{0};
};

// Host calls armed by a test to fail once.
struct FailPlan {
    std::mutex mutex;
    std::vector<FailOnce> armed;
};

void Arm(FailPlan& plan, FailOnce failure);
// The code the call fails with, or 0 when it goes through.
int32_t TakeFailure(FailPlan& plan, HostCall call);

// A string table as the string service read it; the texts live until unload,
// since the plug-in may keep the pointers get_string returned.
struct LoadedStringTable {
    const StringTableDesc* desc;
    std::vector<std::string> texts;  // display texts, key stripped
    bool released = false;
    // A failed load is kept too: the plug-in hands back what the load left in its
    // variable, and that release is its duty, not a fault. It serves no texts.
    bool loaded = true;
};

// A handle points at `slot`, which points at the block. The host frees `block`,
// its own copy, so a plug-in that overwrites the slot cannot make it free another.
struct HandleBlock {
    void* slot;
    void* block;
    uint64_t size;
};

// One declared parameter: the host's own copy of the definition and its value.
struct HostParam {
    ParamDef def;         // choices is null here: copies point into `choices`
    std::string choices;  // popup entries separated by "|"
    ParamInfo info;
    std::vector<Keyframe> keys;  // sorted by frame; one key for a constant
};

}  // namespace lumetra

struct lumetra::Plugin::State {
    std::string path;
    Descriptor descriptor;
    void* library = nullptr;
    EffectMainFn entry = nullptr;
    ReadableRanges readable;
    Handle global_data = nullptr;
    bool set_up = false;
    FaultReporter reporter;
    std::mutex reporting;  // one report at a time, whichever thread finds it
    CounterSet counters;
    FailPlan fail_plan;
    std::atomic<int64_t> handles_alive{0};

    mutable std::mutex mutex;  // guards what follows
    std::vector<std::string> faults;
    std::deque<LoadedStringTable> string_tables;
    std::map<std::pair<std::string, int32_t>, int64_t> suites_held;
    std::map<Handle, std::unique_ptr<HandleBlock>> handles;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();  // setdown when set up, leftovers reported, library closed
};

struct lumetra::Instance::State {
    Plugin::State* plugin = nullptr;
    std::vector<HostParam> params;  // parameter number i + 1
    std::vector<ParamInfo> infos;   // as declared, for Instance::params()
    int threads = 0;
    int64_t pixel_limit = kDefaultPixelLimit;
    CounterSet counters;
    FailPlan fail_plan;
    std::vector<Image> spare;  // the last render's images (FrameCall::spare)
    std::mutex busy;           // one command at a time per instance
};

namespace lumetra {

// Records a fault of the plug-in and hands it to the reporter.
void ReportFault(Plugin::State& plugin, const std::string& fault);

}  // namespace lumetra
