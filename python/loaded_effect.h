// The effect as the module holds it: the library loaded once, an instance for each
// render in progress, so threads render at once with settings of their own, and the
// host images of the last renders, kept for the next of their size.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lumetra/lumetra.h"
#include "python/result_buffers.h"
#include "sequence/image_pool.h"

// What the kept host images hold at most: a 4K float frame's input and result, and
// room to spare.
constexpr int64_t kKeptImageBytes = int64_t(1) << 30;
// What idle result memory holds at most: a 4K float result and room to spare.
constexpr int64_t kKeptResultBytes = int64_t(256) << 20;

struct LoadedEffect {
    std::shared_ptr<lumetra::Plugin> plugin;
    std::mutex mutex;  // guards idle
    std::vector<std::unique_ptr<lumetra::Instance>> idle;
    ImagePool images{kKeptImageBytes};
    std::shared_ptr<ResultBuffers> results = std::make_shared<ResultBuffers>(kKeptResultBytes);
};

// Loads the effect library at `path`. Throws lumetra::Error.
std::shared_ptr<LoadedEffect> LoadEffect(const std::string& path);

// An idle instance of `effect`, or a new one, for one render; given back when done,
// dropped when the render failed.
class InstanceLease {
public:
    explicit InstanceLease(LoadedEffect& effect);
    ~InstanceLease();
    InstanceLease(const InstanceLease&) = delete;
    InstanceLease& operator=(const InstanceLease&) = delete;
    lumetra::Instance& operator*() { return *instance_; }
    void give_back();

private:
    LoadedEffect& effect_;
    std::unique_ptr<lumetra::Instance> instance_;
};
