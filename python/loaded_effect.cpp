// The effect as the module holds it.
#include "python/loaded_effect.h"

#include <utility>

std::shared_ptr<LoadedEffect> LoadEffect(const std::string& path) {
    auto effect = std::make_shared<LoadedEffect>();
    effect->plugin = lumetra::Plugin::load(path);
    return effect;
}

SlotLease::SlotLease(LoadedEffect& effect) : effect_(effect) {
    {
        std::lock_guard lock(effect.mutex);
        if (!effect.idle.empty()) {
            slot_ = std::move(effect.idle.back());
            effect.idle.pop_back();
        }
    }
    if (!slot_) slot_ = std::make_unique<RenderSlot>(effect.plugin);
}

SlotLease::~SlotLease() = default;

void SlotLease::give_back() {
    std::lock_guard lock(effect_.mutex);
    effect_.idle.push_back(std::move(slot_));
}

lumetra::Image Reuse(lumetra::Image& kept, int width, int height, lumetra::Depth depth,
                     int margin) {
    if (kept.width() == width && kept.height() == height && kept.depth() == depth &&
        kept.margin() == margin) {
        return std::exchange(kept, lumetra::Image());
    }
    kept = lumetra::Image();  // freed before the new one is made
    return lumetra::Image(width, height, depth, margin);
}
