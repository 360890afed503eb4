// Fuzz target: the stand-in host's render of the real effect, with arbitrary frames
// (any depth, size up to 24 x 24, placed anywhere in 32 bits, any pixel bytes) and
// arbitrary options (frame, frame rate, downsample factors, regions, the two-phase
// path, the Choke Matte and View values). A render either succeeds or throws the
// host's Error; nothing may crash, overflow or leak, and a rendered frame is of the
// size the host promises.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/codes.h"
#include "lumetra/lumetra.h"
#include "lumetra/testing.h"

namespace {

constexpr int kMaxSide = 24;

std::shared_ptr<lumetra::Plugin> g_plugin;

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "host render: %s\n", what);
    std::abort();
}

// 16-bit worlds hold 0..32768, as every host hands them over.
lumetra::Image PickFrame(FuzzedDataProvider& fdp) {
    const lumetra::Depth depth = fdp.PickValueInArray(
        {lumetra::Depth::Eight, lumetra::Depth::Sixteen, lumetra::Depth::Float});
    lumetra::Image image(fdp.ConsumeIntegralInRange(0, kMaxSide),
                         fdp.ConsumeIntegralInRange(0, kMaxSide), depth);
    image.x = fdp.ConsumeIntegral<int32_t>();
    image.y = fdp.ConsumeIntegral<int32_t>();
    for (int y = 0; y < image.height(); ++y) {
        const auto bytes = fdp.ConsumeBytes<uint8_t>(size_t(image.row_bytes()));
        if (!bytes.empty()) std::memcpy(image.row(y), bytes.data(), bytes.size());
        if (depth != lumetra::Depth::Sixteen) continue;
        uint16_t* samples = image.pixels<uint16_t>(y);
        for (int i = 0; i < 4 * image.width(); ++i) {
            if (samples[i] > kFull16) samples[i] = kFull16;
        }
    }
    return image;
}

// Mostly usable values, now and then anything at all.
RationalScale PickFraction(FuzzedDataProvider& fdp) {
    if (fdp.ConsumeIntegral<uint8_t>() < 32) {
        return {fdp.ConsumeIntegral<int32_t>(), fdp.ConsumeIntegral<uint32_t>()};
    }
    const uint32_t den = fdp.ConsumeIntegralInRange<uint32_t>(1, 16);
    return {int32_t(fdp.ConsumeIntegralInRange<uint32_t>(1, den)), den};
}

lumetra::RenderOptions PickOptions(FuzzedDataProvider& fdp) {
    lumetra::RenderOptions o;
    if (fdp.ConsumeIntegral<uint8_t>() < 32) {
        o.frame = fdp.ConsumeFloatingPoint<double>();
        o.fps = fdp.ConsumeFloatingPoint<double>();
    } else {
        o.frame = fdp.ConsumeIntegralInRange(0, 1000);
    }
    o.downsample_x = PickFraction(fdp);
    o.downsample_y = PickFraction(fdp);
    if (fdp.ConsumeBool()) {
        o.region = IntRect{fdp.ConsumeIntegral<int32_t>(), fdp.ConsumeIntegral<int32_t>(),
                           fdp.ConsumeIntegral<int32_t>(), fdp.ConsumeIntegral<int32_t>()};
    }
    o.two_phase = fdp.ConsumeBool();
    o.edge = fdp.ConsumeBool() ? lumetra::Edge::Repeat : lumetra::Edge::Transparent;
    return o;
}

// The host refuses values outside a parameter's range; that is not under test here.
void SetParams(FuzzedDataProvider& fdp, lumetra::Instance& fx) {
    try {
        fx.set_constant(PARAM_CHOKE, fdp.ConsumeFloatingPointInRange(-100.0, 100.0));
        fx.set_constant(PARAM_VIEW, fdp.ConsumeIntegralInRange(1, 2));
    } catch (const lumetra::Error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_plugin = lumetra::Plugin::load(MATTRIM_FUZZ_LMX_PATH, [](const std::string& fault) {
        std::fprintf(stderr, "host render: the host found a fault: %s\n", fault.c_str());
        std::abort();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const lumetra::Image frame = PickFrame(fdp);
    const lumetra::RenderOptions options = PickOptions(fdp);
    lumetra::Instance fx(g_plugin);
    fx.set_threads(1);
    SetParams(fdp, fx);
    lumetra::Image out;
    try {
        out = fx.render(frame, options);
    } catch (const lumetra::Error&) {
        return 0;
    }
    if (out.width() > frame.width() || out.height() > frame.height()) {
        Fault("the rendered frame is larger than its input");
    }
    const lumetra::Counters c = lumetra::CountersOf(fx);
    if (c.suites_acquired != c.suites_released || c.params_checked_out != c.params_checked_in) {
        Fault("the render left a suite or a parameter out");
    }
    return 0;
}
