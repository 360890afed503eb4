// opencv-choke: times one choke of a synthetic frame done with OpenCV, or one in-place
// read-write of it, and prints the figures in the shape `mattrim bench` prints them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/compare/cv_choke.h"
#include "bench/compare/synthetic_frame.h"

namespace {

struct Options {
    int width = 3840;
    int height = 2160;
    int depth = 8;
    double choke = 10;
    int threads = 0;  // 0: all cores
    int count = 10;
    double budget_ms = 3000;  // stop early past this, after at least kMinRuns frames
    std::string work = "gaussian";
    int passes = 1;
};

constexpr int kMinRuns = 3;

// Never returns, so callers carry on as if the checked condition held.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "opencv-choke: %s\n", message.c_str());
    std::exit(2);
}

void ParseSize(const std::string& text, Options& o) {
    if (std::sscanf(text.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 ||
        o.height <= 0) {
        Fail("--size wants WIDTHxHEIGHT, got '" + text + "'");
    }
}

// Flags and values come in pairs, hence the step of two. atoi turns a word into 0, which the
// checks after the loop reject for depth and passes, while for threads it means all cores.
Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) Fail(flag + " wants a value");
        const std::string value = argv[i + 1];
        if (flag == "--size") {
            ParseSize(value, o);
        } else if (flag == "--depth") {
            o.depth = std::atoi(value.c_str());
        } else if (flag == "--choke") {
            o.choke = std::atof(value.c_str());
        } else if (flag == "--threads") {
            o.threads = std::atoi(value.c_str());
        } else if (flag == "--count") {
            // At least one timed frame, since Report reads the first and last entries and divides
            // by the median.
            o.count = std::max(1, std::atoi(value.c_str()));
        } else if (flag == "--budget-ms") {
            o.budget_ms = std::atof(value.c_str());
        } else if (flag == "--work") {
            o.work = value;
        } else if (flag == "--passes") {
            o.passes = std::atoi(value.c_str());
        } else {
            Fail("unknown option " + flag);
        }
    }
    if (o.depth != 8 && o.depth != 16 && o.depth != 32) Fail("--depth wants 8, 16 or 32");
    if (o.passes != 1 && o.passes != 2) Fail("--passes wants 1 or 2");
    if (o.work != "gaussian" && o.work != "box" && o.work != "plane-gaussian" &&
        o.work != "plane-box" && o.work != "readwrite") {
        Fail("--work wants gaussian, box, plane-gaussian, plane-box or readwrite");
    }
    // The one-channel kernel already folds both passes into one sigma, r / sqrt(2), so a second
    // pass would blur too much.
    if (o.passes != 1 && o.work.starts_with("plane-")) Fail("plane- works take --passes 1");
    return o;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs frame() once to warm up, then until count frames or the budget is spent.
template <typename Frame>
std::vector<double> Time(const Options& o, Frame frame) {
    // Left out of the times: the first call also pays for allocating buffers that later calls
    // reuse, such as the alpha plane in CvChoke.
    frame();
    std::vector<double> times;
    double spent = 0;
    // count is the ceiling, even below kMinRuns; the budget counts only from the third frame on.
    // With the defaults and frames of 2000 ms, the budget is gone after two, but a third still
    // runs.
    while (static_cast<int>(times.size()) < o.count &&
           (static_cast<int>(times.size()) < kMinRuns || spent < o.budget_ms)) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        times.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
        spent += times.back();
    }
    return times;
}

// Takes the times by value because it sorts them; they must not be empty.
void Report(const Options& o, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    // An even count has no middle entry, so the two around the middle are averaged.
    const double median = n % 2 ? times[n / 2] : 0.5 * (times[n / 2 - 1] + times[n / 2]);
    std::printf("median %.3f ms\n", median);
    std::printf("min %.3f ms\n", times.front());
    std::printf("max %.3f ms\n", times.back());
    // Pixels per millisecond over 1000 are megapixels per second: 3840 x 2160 at 10 ms gives
    // 829.4.
    std::printf("megapixels per second %.1f\n", o.width * double(o.height) / median / 1000.0);
    std::printf("frames %zu\n", n);
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    // OpenCV takes 0 as a request to run sequentially, so the option's 0 is turned into the CPU
    // count first.
    cv::setNumThreads(o.threads > 0 ? o.threads : cv::getNumberOfCPUs());
    cv::Mat input = SyntheticFrame(o.width, o.height, o.depth);

    // Returns before any choke is prepared, so the choke and passes options have no effect here.
    // Each run inverts the frame left by the one before.
    if (o.work == "readwrite") {
        Report(o, Time(o, [&] { ReadWriteInPlace(input); }));
        return 0;
    }
    const bool plane = o.work.starts_with("plane-");
    const BlurVariant variant =
        o.work.ends_with("box") ? BlurVariant::kBox3 : BlurVariant::kGaussian;
    // The tables and kernels are built once, outside the timing; only RunChoke is measured.
    CvChoke job = PrepareChoke(o.choke, o.depth, variant,
                               plane ? Pipeline::kOneChannel : Pipeline::kHostKernel, o.passes);
    // The color is in place before the clock starts, as in a frame a decoder filled.
    cv::Mat output = input.clone();
    Report(o, Time(o, [&] { RunChoke(job, input, output); }));
    return 0;
}
