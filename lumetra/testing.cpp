// The test harness over the host's own records.
#include "lumetra/testing.h"

#include "services/host_state.h"
#include "services/loader.h"

namespace lumetra {

namespace {

// Lets tests arm failures and read counts straight from the state of a plug-in or an instance.
// Both public CountersOf overloads end here, pairing their own call counts with the plug-in's live
// handles.
Counters CountersOf(const CounterSet& c, const Plugin::State& plugin) {
    return {c.suites_acquired, c.suites_released, c.params_checked_out, c.params_checked_in,
            plugin.handles_alive};
}

}  // namespace

// The failures go in with the load because Arm needs an instance.
std::shared_ptr<Plugin> LoadPlugin(const std::string& path, const LoadOptions& options) {
    return std::make_shared<Plugin>(LoadState(path, options.faults, options.fail));
}

void Arm(Instance& instance, FailOnce failure) { Arm(instance.state().fail_plan, failure); }

Counters CountersOf(const Plugin& plugin) {
    return CountersOf(plugin.state().counters, plugin.state());
}

// Two instances of one plug-in differ in call counts but show the same handles_alive.
Counters CountersOf(const Instance& instance) {
    const Instance::State& s = instance.state();
    return CountersOf(s.counters, *s.plugin);
}

}  // namespace lumetra
