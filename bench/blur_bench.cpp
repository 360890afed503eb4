// bench_blur: the host's blur engine alone on a 4K frame, per depth, radius and
// thread count. "Pass" is one blur as the effect's second (in place); "Choke" is
// the effect's two passes, into the output and then in place.
// --blur_target=NAME runs another instruction set this processor has (SSE4,
// SCALAR...), as the tests force them; the context line names the one that ran.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "host/codes.h"
#include "host/pixel_format.h"
#include "host/types.h"
#include "lumetra/blur/blur.h"
#include "lumetra/blur/blur_targets.h"
#include "lumetra/blur/pixel_memory.h"
#include "lumetra/parallel.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// A frame of soft-edged discs on a transparent ground, every page touched, in
// memory laid out as the host's images are.
template <typename Pixel>
struct Frame {
    using T = typename PixelTraits<Pixel>::Channel;
    static constexpr double kFull = PixelTraits<Pixel>::kFull;
    static constexpr size_t kSamples = size_t(kWidth) * kHeight * 4;
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> samples{reinterpret_cast<T*>(
        lumetra::AllocatePixelMemory(kSamples * sizeof(T), lumetra::Pages::kSmall))};
    EffectWorld world{};

    Frame() {
        if (!samples) throw std::bad_alloc();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                double dx = (x % 480) - 240.0, dy = (y % 540) - 270.0;
                double a = std::clamp(200.0 - std::hypot(dx, dy), 0.0, 1.0);
                T* p = samples.get() + (size_t(y) * kWidth + x) * 4;
                p[0] = T(a * kFull);
                p[1] = p[2] = p[3] = T(0.5 * kFull);
            }
        }
        world.data = samples.get();
        world.row_bytes = int64_t(kWidth) * 4 * int64_t(sizeof(T));
        world.pixel_format = PixelTraits<Pixel>::kFormat;
        world.width = kWidth;
        world.height = kHeight;
        world.extent_hint = {0, 0, kWidth, kHeight};
    }
};

int Threads(const benchmark::State& state) { return int(state.range(1)); }

// radius: range(0) in hundredths of a pixel; range(1): threads, 0 for all.
template <typename Pixel>
void BlurPass(benchmark::State& state) {
    static Frame<Pixel> frame;
    const float radius = float(state.range(0)) / 100.0f;
    for (auto _ : state) {
        int32_t code =
            lumetra::BlurAlpha(&frame.world, radius, radius, &frame.world, Threads(state));
        if (code != 0) state.SkipWithError("the engine refused");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.SetBytesProcessed(state.iterations() *
                            int64_t(Frame<Pixel>::kSamples * sizeof(typename Frame<Pixel>::T)));
}

template <typename Pixel>
void ChokeBlur(benchmark::State& state) {
    static Frame<Pixel> input, output;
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

BENCHMARK(BlurPass<Pixel8>)->Apply(Radii);
BENCHMARK(BlurPass<Pixel16>)->Apply(Radii);
BENCHMARK(BlurPass<PixelFloat>)->Apply(Radii);
BENCHMARK(ChokeBlur<Pixel8>)->Apply(Radii);
BENCHMARK(ChokeBlur<Pixel16>)->Apply(Radii);
BENCHMARK(ChokeBlur<PixelFloat>)->Apply(Radii);

// Takes --blur_target=NAME out of the arguments and makes the engine run that set;
// false, with the sets it has, for a name it does not run here.
bool ForceTarget(int& argc, char** argv) {
    constexpr std::string_view kFlag = "--blur_target=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, kFlag.size()) != kFlag) continue;
        const std::string_view name = arg.substr(kFlag.size());
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        std::string sets;
        for (const lumetra::BlurTarget& t : lumetra::BlurTargets()) {
            if (t.name == name && t.runs_here) return lumetra::ForceBlurTarget(t.id);
            if (t.runs_here) sets += std::string(" ") + t.name;
        }
        std::fprintf(stderr, "bench_blur: no instruction set %.*s here; there are:%s\n",
                     int(name.size()), name.data(), sets.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!ForceTarget(argc, argv)) return 2;
    benchmark::AddCustomContext("blur instruction set", lumetra::ChosenBlurTarget());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
