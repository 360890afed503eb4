// mattrim bench: K renders of one synthetic frame in memory through the real host
// and effect, timed one by one; no file is touched. Prints the median first, on a
// line of its own, for scripts; then min, max, throughput and memory.
#include "cli/bench_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/resident_memory.h"
#include "cli/synthetic_frame.h"
#include "common/errors.h"
#include "frame/render_options.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Every page of the image resident before the measurement starts.
void Touch(lumetra::Image& image) {
    for (int y = 0; y < image.height(); ++y)
        std::memset(image.row(y), 0, size_t(image.row_bytes()));
}

double Median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

}  // namespace

int RunBench(const BenchArgs& args) {
    lumetra::Instance effect(lumetra::Plugin::load(args.plugin));
    effect.set_threads(args.threads);
    effect.set_pixel_limit(int64_t(args.width) * args.height);
    ApplySettings(effect, args.settings);

    const lumetra::Image input = SyntheticFrame(args.width, args.height, args.depth);
    lumetra::Image output(args.width, args.height, args.depth);
    Touch(output);
    lumetra::RenderOptions options = OptionsFor(args.settings, 0);
    options.two_phase = args.two_phase;

    // Cold: the first render, untimed, counts in the peak, so scratch memory the
    // host keeps between renders is not hidden in the figure before.
    const int64_t before = ResidentBytes();
    const bool peak_from_here = ResetPeakResident();
    effect.render_into(input, options, output);
    std::vector<double> ms;
    for (int i = 0; i < args.count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        effect.render_into(input, options, output);
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    const int64_t peak = PeakResidentBytes();

    const double median = Median(ms);
    const double world = double(output.row_bytes()) * output.height();
    std::printf("median %.3f ms\n", median);
    std::printf("min %.3f ms\n", *std::min_element(ms.begin(), ms.end()));
    std::printf("max %.3f ms\n", *std::max_element(ms.begin(), ms.end()));
    std::printf("throughput %.1f megapixels/s\n",
                double(args.width) * args.height / (median * 1e-3) / 1e6);
    std::printf("resident before render %.1f MiB\n", before / kMiB);
    std::printf("peak resident during render %.1f MiB%s\n", peak / kMiB,
                peak_from_here ? "" : " (since start: the peak could not be reset)");
    std::printf("world %.1f MiB\n", world / kMiB);
    std::printf("blur instruction set %s\n", lumetra::BlurInstructionSet());
    return kExitOk;
}
