// The command in progress on this thread: whom the host's callbacks serve.
//
// Most callbacks (new_handle, strcpy, the suite broker...) carry no effect
// reference, so the host installs a context around every call of the entry point
// and the callbacks find their plug-in, instance and records through it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/in_out_data.h"
#include "lumetra/host_errors.h"
#include "services/host_state.h"

namespace lumetra {

struct FrameCall;

// A text destination whose capacity the host knows.
struct TextField {
    char* begin;
    size_t size;
};

struct CallContext {
    Plugin::State* plugin = nullptr;
    Instance::State* instance = nullptr;  // null for global setup, about, setdown
    EffectRef effect_ref = nullptr;
    int32_t command = -1;
    HostInData* in_data = nullptr;
    HostOutData* out_data = nullptr;
    FrameCall* frame = nullptr;  // set while a frame renders
    double fps = kDefaultFps;
    int threads = 0;
    std::vector<TextField> text_fields;
    std::vector<std::pair<const ParamDef*, int32_t>> checkouts;  // record, index; not yet in
    std::string refusal;  // why the host first refused a call
};

// The context of this thread's command, or null outside one (a worker thread).
CallContext* CurrentCall();

class CallScope {
public:
    explicit CallScope(CallContext& context);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    CallContext* previous_;
};

// The one way into a host callback: the command in progress on this thread, and no
// exception back across the C boundary. Outside a command the callback answers
// `outside`; an exception (host code raises only allocation failures) answers `failed`.
template <typename Result, typename Body>
Result Serve(Result outside, Result failed, Body&& body) noexcept {
    CallContext* context = CurrentCall();
    if (!context) return outside;
    try {
        return body(*context);
    } catch (...) {
        return failed;
    }
}

// Serve for the callbacks that answer with a code.
template <typename Body>
int32_t ServeCode(Body&& body) noexcept {
    return Serve<int32_t>(kHostErrBadArgument, kHostErrOutOfMemory, std::forward<Body>(body));
}

CounterSet& Counts(CallContext& context);
// The injected failure code for this call, or 0.
int32_t Injected(CallContext& context, HostCall call);
// Returns code, noting the first reason the host refused a call in this command.
int32_t Refuse(CallContext& context, int32_t code, const std::string& why);
// Whether effect_ref names the context's plug-in or instance.
bool SameEffect(const CallContext& context, EffectRef effect_ref);

}  // namespace lumetra
