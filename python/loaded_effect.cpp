// The effect as the module holds it.
#include "python/loaded_effect.h"

#include <utility>

// Loads a plugin once and lends out its instances: a lease takes an idle one under the mutex or
// makes a new one, and give_back returns it for reuse.
std::shared_ptr<LoadedEffect> LoadEffect(const std::string& path) {
    auto effect = std::make_shared<LoadedEffect>();
    effect->plugin = lumetra::Plugin::load(path);
    return effect;
}

InstanceLease::InstanceLease(LoadedEffect& effect) : effect_(effect) {
    {
        std::lock_guard lock(effect.mutex);
        if (!effect.idle.empty()) {
            instance_ = std::move(effect.idle.back());
            effect.idle.pop_back();
        }
    }
    // Made after the lock is released, so other leases need not wait for it.
    if (!instance_) instance_ = std::make_unique<lumetra::Instance>(effect.plugin);
}

// Without give_back, the instance does not return to the idle list.
InstanceLease::~InstanceLease() = default;

void InstanceLease::give_back() {
    std::lock_guard lock(effect_.mutex);
    effect_.idle.push_back(std::move(instance_));
}
