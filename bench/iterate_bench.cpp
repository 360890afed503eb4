// bench_iterate: the host's iterate services alone on a 4K frame, as the effect
// calls them (a column one pixel wide, the row function leveling whole rows in
// place), per depth and thread count. The host's command context is set up by
// hand: no plug-in is loaded.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "choke/level_tables.h"
#include "choke/row_callbacks.h"
#include "host/codes.h"
#include "host/in_out_data.h"
#include "host/pixel_format.h"
#include "lumetra/frames/frame_call.h"
#include "lumetra/services/call_context.h"
#include "lumetra/services/host_state.h"
#include "lumetra/services/iterate.h"

namespace {

// Times the leveling of a frame in memory, in place, with no blur and no files. One template
// serves the three pixel types: it builds the pixels, the level tables and the refcon that the row
// function reads, puts a call context in scope, and then times the iterate service alone. All
// setup stays outside the timed loop.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
// As ComputeChokeWindow gives for 10: half the window is 96 / 10 = 9.6, so 223 - 9.6 = 213.4 and
// 223 + 9.6 = 232.6, both truncated.
constexpr int32_t kBlack = 213, kWhite = 232;  // the window of Choke Matte 10

template <typename Pixel>
struct Depth;
template <>
struct Depth<Pixel8> {
    static constexpr auto kIterate = lumetra::HostIterate8;
    static constexpr auto kRow = FinalRow8;
};
template <>
struct Depth<Pixel16> {
    static constexpr auto kIterate = lumetra::HostIterate16;
    static constexpr auto kRow = FinalRow16;
};
template <>
struct Depth<PixelFloat> {
    static constexpr auto kIterate = lumetra::HostIterateFloat;
    static constexpr auto kRow = FinalRowFloat;
};

template <typename Pixel>
void Iterate(benchmark::State& state) {
    // Static, so runs with another thread count reuse the allocation.
    static std::vector<Pixel> pixels(size_t(kWidth) * kHeight);
    EffectWorld world{};
    world.data = pixels.data();
    world.row_bytes = int64_t(kWidth) * int64_t(sizeof(Pixel));
    world.pixel_format = PixelTraits<Pixel>::kFormat;
    world.width = kWidth;
    world.height = kHeight;
    world.extent_hint = {0, 0, kWidth, kHeight};

    HostInData in_data{};
    in_data.downsample_x = in_data.downsample_y = {1, 1};
    uint8_t table8[kLevelTable8Size];
    uint16_t table16[kLevelTable16Size];
    static uint16_t lookup16[kLevelLookup16Size];
    // Gamma 1.0 gives an exponent of 1, so the builders never reach in_data.utils->pow, which is
    // not set up here.
    BuildLevelTable8(&in_data, kBlack, kWhite, 0, 255, 1.0, false, table8);
    BuildLevelTable16(&in_data, kBlack, kWhite, 0, 255, 1.0, false, table16);
    ExpandLevelTable16(table16, lookup16);
    const FloatLevelMap map = FloatLevelCoefficients(kBlack, kWhite);
    // Float rows are handed lookup16 too, but read only offset and scale.
    LevelRowRefcon refcon{
        kWidth, sizeof(Pixel) == sizeof(Pixel8) ? static_cast<const void*>(table8) : lookup16,
        map.offset, map.scale};

    lumetra::Plugin::State plugin;  // no library: nothing to set down
    lumetra::FrameCall frame;
    lumetra::CallContext context;
    context.plugin = &plugin;
    context.in_data = &in_data;
    context.frame = &frame;
    context.threads = int(state.range(0));
    EffectWorld* handed = lumetra::HandOut(frame, world, true);
    // Declared after everything the context points to, so the scope ends before any of it is
    // destroyed.
    lumetra::CallScope scope(context);

    const IntRect column{0, 0, 1, kHeight};
    for (auto _ : state) {
        // The same world is input and output. One call per row is enough, because each call levels
        // kWidth pixels from the column's pixel on.
        int32_t code = Depth<Pixel>::kIterate(&in_data, 0, kHeight, handed, &column, &refcon,
                                              Depth<Pixel>::kRow, handed);
        if (code != 0) state.SkipWithError("the host refused the iteration");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.SetBytesProcessed(state.iterations() * int64_t(pixels.size() * sizeof(Pixel)));
}

void Threads(benchmark::internal::Benchmark* b) {
    // Wall time, because the default CPU time covers only the benchmark's own thread and would
    // miss work done on others.
    b->Arg(1)->Arg(0)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(Iterate<Pixel8>)->Apply(Threads);
BENCHMARK(Iterate<Pixel16>)->Apply(Threads);
BENCHMARK(Iterate<PixelFloat>)->Apply(Threads);

}  // namespace

BENCHMARK_MAIN();
