// The thread's command context, counters, failure injection and fault records.
#include "services/call_context.h"

#include <algorithm>
#include <cstdio>

#include "lumetra/host_errors.h"

namespace lumetra {

namespace {
// Tracks which command each thread is serving and keeps the records made on its behalf. A
// CallScope installs the context for its lifetime, and callbacks reach it through CurrentCall.
// Counters and injected failures belong to the instance when there is one, otherwise to the
// plug-in.
thread_local CallContext* current = nullptr;
}

CallContext* CurrentCall() { return current; }

CallScope::CallScope(CallContext& context) : previous_(current) { current = &context; }
// Restoring the previous context lets scopes nest, provided they end in reverse order.
CallScope::~CallScope() { current = previous_; }

CounterSet& Counts(CallContext& context) {
    return context.instance ? context.instance->counters : context.plugin->counters;
}

void Arm(FailPlan& plan, FailOnce failure) {
    // TakeFailure returns 0 for no failure, so an armed code cannot be 0.
    if (failure.code == 0) failure.code = kHostErrInjected;
    std::lock_guard lock(plan.mutex);
    plan.armed.push_back(failure);
}

int32_t TakeFailure(FailPlan& plan, HostCall call) {
    std::lock_guard lock(plan.mutex);
    auto it = std::find_if(plan.armed.begin(), plan.armed.end(),
                           [call](const FailOnce& f) { return f.call == call; });
    if (it == plan.armed.end()) return 0;
    // A skip of 2 lets two matching calls pass and fails the third, once. Later entries for the
    // same call wait until this one is erased.
    if (it->skip > 0) {
        --it->skip;
        return 0;
    }
    int32_t code = it->code;
    plan.armed.erase(it);
    return code;
}

int32_t Injected(CallContext& context, HostCall call) {
    return TakeFailure(context.instance ? context.instance->fail_plan : context.plugin->fail_plan,
                       call);
}

int32_t Refuse(CallContext& context, int32_t code, const std::string& why) {
    if (context.refusal.empty()) context.refusal = why;
    return code;
}

bool SameEffect(const CallContext& context, EffectRef effect_ref) {
    return effect_ref == context.effect_ref;
}

void ReportFault(Plugin::State& plugin, const std::string& fault) {
    {
        std::lock_guard lock(plugin.mutex);
        plugin.faults.push_back(fault);
    }
    std::string line = plugin.path + ": " + fault;
    // The list's lock is already released here, so a slow reporter does not block it; this second
    // lock keeps reports one at a time.
    std::lock_guard lock(plugin.reporting);
    if (!plugin.reporter) {
        std::fprintf(stderr, "lumetra: plug-in fault: %s\n", line.c_str());
        return;
    }
    try {
        plugin.reporter(line);
    } catch (...) {
        // A reporter that throws must not take the host down with it.
    }
}

}  // namespace lumetra
