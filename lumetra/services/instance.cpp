// An effect instance: parameter setup and the values the caller sets.
#include <algorithm>
#include <cmath>

#include "host/codes.h"
#include "services/commands.h"
#include "services/host_state.h"
#include "services/params.h"

namespace lumetra {

namespace {

// Creates an effect instance by running the plug-in's parameter setup, then lets the caller change
// keyframes, thread count and pixel limit. The plug-in knows the instance by the address of its
// State, which lives on the heap and so stays the same when the Instance is moved. The setters
// take the busy mutex, so they do not change values in the middle of a command that holds it.
EffectRef InstanceRef(Instance::State& s) { return reinterpret_cast<EffectRef>(&s); }

// Parameter numbers start at 1, so number 1 is params[0] and the last valid number equals
// params.size().
HostParam& ParamNumber(Instance::State& s, int index) {
    if (index < 1 || size_t(index) > s.params.size()) {
        throw Error("no parameter " + std::to_string(index) + " (the effect declares " +
                    std::to_string(s.params.size()) + ")");
    }
    return s.params[size_t(index) - 1];
}

}  // namespace

Instance::Instance(std::shared_ptr<Plugin> plugin)
    : plugin_(std::move(plugin)), state_(std::make_unique<State>()) {
    Plugin::State& p = plugin_->state();
    state_->plugin = &p;
    CommandRecords records(InstanceRef(*state_), p.global_data);
    CallContext ctx = ContextFor(p, state_.get(), CMD_PARAMS_SETUP, records);
    int32_t code = CallEntry(ctx, nullptr, nullptr, nullptr);
    if (code != 0) throw CommandError(ctx, "parameter setup", code);
    // The size is read after the call because setup is what fills params. With three parameters
    // added, the plug-in must report 4.
    int declared = int(state_->params.size()) + 1;  // the input layer counts
    if (records.out.num_params != declared) {
        throw Error(p.path + ": parameter setup reports " + std::to_string(records.out.num_params) +
                    " parameters but declared " + std::to_string(declared) +
                    " (the input layer included)");
    }
    // A separate copy, so later keyframe changes do not alter what params() returns.
    for (const HostParam& param : state_->params) state_->infos.push_back(param.info);
}

// Defaulted here, where State is a complete type and can be destroyed. A moved-from instance has
// no state, so it can only be destroyed or assigned to.
Instance::~Instance() = default;
Instance::Instance(Instance&&) noexcept = default;
Instance& Instance::operator=(Instance&&) noexcept = default;

const std::vector<ParamInfo>& Instance::params() const { return state_->infos; }

void Instance::set_constant(int index, double value) { set_keyframes(index, {{0, value}}); }

void Instance::set_keyframes(int index, std::vector<Keyframe> keys) {
    std::lock_guard lock(state_->busy);
    HostParam& p = ParamNumber(*state_, index);
    if (keys.empty()) throw Error(p.info.name + ": no keyframes");
    std::sort(keys.begin(), keys.end(),
              [](const Keyframe& a, const Keyframe& b) { return a.frame < b.frame; });
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!std::isfinite(keys[i].frame)) throw Error(p.info.name + ": keyframe at no frame");
        // Sorting puts equal frames side by side, so comparing neighbours is enough: frames 5, 0,
        // 5 become 0, 5, 5 and the last pair is refused.
        if (i > 0 && keys[i].frame == keys[i - 1].frame) {
            throw Error(p.info.name + ": two keyframes at frame " + std::to_string(keys[i].frame));
        }
        CheckValue(p, keys[i].value);
    }
    // Stored only after the checks pass, so a throw leaves the previous keyframes in place.
    p.keys = std::move(keys);
}

void Instance::set_threads(int threads) {
    if (threads < 0) throw Error("thread count " + std::to_string(threads) + " is negative");
    std::lock_guard lock(state_->busy);
    state_->threads = threads;
}

void Instance::set_pixel_limit(int64_t pixels) {
    if (pixels < 1) throw Error("pixel limit " + std::to_string(pixels) + " is not positive");
    std::lock_guard lock(state_->busy);
    state_->pixel_limit = pixels;
}

Instance::State& Instance::state() { return *state_; }
const Instance::State& Instance::state() const { return *state_; }

}  // namespace lumetra
