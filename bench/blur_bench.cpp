// bench_blur: the host's blur engine alone on a 4K frame, per depth, radius and
// thread count. "Pass" is one blur as the effect's second (in place); "Choke" is
// the effect's two passes, into the output and then in place.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "host/codes.h"
#include "host/types.h"
#include "lumetra/blur/blur.h"
#include "lumetra/blur/pixel_memory.h"
#include "lumetra/parallel.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

template <typename T>
struct Depth;
template <>
struct Depth<uint8_t> {
    static constexpr uint32_t kFormat = PIXEL_FORMAT_8;
    static constexpr double kFull = kFull8;
};
template <>
struct Depth<uint16_t> {
    static constexpr uint32_t kFormat = PIXEL_FORMAT_16;
    static constexpr double kFull = kFull16;
};
template <>
struct Depth<float> {
    static constexpr uint32_t kFormat = PIXEL_FORMAT_FLOAT;
    static constexpr double kFull = kFullFloat;
};

// A frame of soft-edged discs on a transparent ground, every page touched, in
// memory laid out as the host's images are (huge pages).
template <typename T>
struct Frame {
    static constexpr size_t kSamples = size_t(kWidth) * kHeight * 4;
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> samples{
        reinterpret_cast<T*>(lumetra::AllocatePixelMemory(kSamples * sizeof(T)))};
    EffectWorld world{};

    Frame() {
        if (!samples) throw std::bad_alloc();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                double dx = (x % 480) - 240.0, dy = (y % 540) - 270.0;
                double a = std::clamp(200.0 - std::hypot(dx, dy), 0.0, 1.0);
                T* p = samples.get() + (size_t(y) * kWidth + x) * 4;
                p[0] = T(a * Depth<T>::kFull);
                p[1] = p[2] = p[3] = T(0.5 * Depth<T>::kFull);
            }
        }
        world.data = samples.get();
        world.row_bytes = int64_t(kWidth) * 4 * int64_t(sizeof(T));
        world.pixel_format = Depth<T>::kFormat;
        world.width = kWidth;
        world.height = kHeight;
        world.extent_hint = {0, 0, kWidth, kHeight};
    }
};

int Threads(const benchmark::State& state) { return int(state.range(1)); }

// radius: range(0) in hundredths of a pixel; range(1): threads, 0 for all.
template <typename T>
void BlurPass(benchmark::State& state) {
    static Frame<T> frame;
    const float radius = float(state.range(0)) / 100.0f;
    for (auto _ : state) {
        int32_t code =
            lumetra::BlurAlpha(&frame.world, radius, radius, &frame.world, Threads(state));
        if (code != 0) state.SkipWithError("the engine refused");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.SetBytesProcessed(state.iterations() * int64_t(Frame<T>::kSamples * sizeof(T)));
}

template <typename T>
void ChokeBlur(benchmark::State& state) {
    static Frame<T> input, output;
    const float radius = float(state.range(0)) / 100.0f;
    for (auto _ : state) {
        int32_t code =
            lumetra::BlurAlpha(&input.world, radius, radius, &output.world, Threads(state));
        code |= lumetra::BlurAlpha(&output.world, radius, radius, &output.world, Threads(state));
        if (code != 0) state.SkipWithError("the engine refused");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The passes of Choke Matte 1, 10, 10.5 and 100 at full resolution: half the choke.
void Radii(benchmark::internal::Benchmark* b) {
    for (int threads : {1, 0}) {
        for (int hundredths : {50, 500, 525, 5000}) b->Args({hundredths, threads});
    }
    b->ArgNames({"radius_x100", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BlurPass<uint8_t>)->Apply(Radii);
BENCHMARK(BlurPass<uint16_t>)->Apply(Radii);
BENCHMARK(BlurPass<float>)->Apply(Radii);
BENCHMARK(ChokeBlur<uint8_t>)->Apply(Radii);
BENCHMARK(ChokeBlur<uint16_t>)->Apply(Radii);
BENCHMARK(ChokeBlur<float>)->Apply(Radii);

}  // namespace

BENCHMARK_MAIN();
