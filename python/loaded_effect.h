// The effect as the module holds it: the library loaded once, and instances for the
// renders in progress, one each, so threads render at once with settings of their
// own. An instance keeps its last render's host images for the next of that size.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lumetra/lumetra.h"

struct RenderSlot {
    explicit RenderSlot(std::shared_ptr<lumetra::Plugin> plugin) : instance(std::move(plugin)) {}
    lumetra::Instance instance;
    lumetra::Image input, result;  // kept for the next render
};

struct LoadedEffect {
    std::shared_ptr<lumetra::Plugin> plugin;
    std::mutex mutex;  // guards idle
    std::vector<std::unique_ptr<RenderSlot>> idle;
};

// Loads the effect library at `path`. Throws lumetra::Error.
std::shared_ptr<LoadedEffect> LoadEffect(const std::string& path);

// An idle slot of `effect`, or a new one, for one render; given back when done,
// dropped when the render failed.
class SlotLease {
public:
    explicit SlotLease(LoadedEffect& effect);
    ~SlotLease();
    SlotLease(const SlotLease&) = delete;
    SlotLease& operator=(const SlotLease&) = delete;
    RenderSlot& operator*() { return *slot_; }
    RenderSlot* operator->() { return slot_.get(); }
    void give_back();

private:
    LoadedEffect& effect_;
    std::unique_ptr<RenderSlot> slot_;
};

// `kept` when it has that size, depth and margin, else a new image of them: a host
// image a render overwrites, from the slot's last render.
lumetra::Image Reuse(lumetra::Image& kept, int width, int height, lumetra::Depth depth, int margin);
