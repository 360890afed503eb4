// One choke of a host-layout frame written with OpenCV.
#include "bench/compare/cv_choke.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>

#include "choke/choke_window.h"
#include "choke/level_tables.h"
#include "host/in_out_data.h"
#include "lumetra/blur/blur_plan.h"

namespace {

// The two end pixels stay or go together, so the width keeps the parity of length(). With a
// quantum of 8 and a length of 7, an end weight of 4 gives 7 and one of 3 gives 5.
int NearestWidth(const lumetra::BlurBox& box) {
    const bool ends_count = 2 * box.end_weight >= box.quantum;
    return ends_count ? box.length() : box.length() - 2;
}

// Variance of a uniform kernel of width whole pixels: 1 gives 0, 5 gives 24 / 12 = 2.
double BoxVariance(int width) { return (double(width) * width - 1.0) / 12.0; }

// The host's outside is transparent; the user's pipeline repeats the edge, which
// OpenCV handles fastest.
int Border(Pipeline pipeline) {
    return pipeline == Pipeline::kHostKernel ? cv::BORDER_CONSTANT : cv::BORDER_REPLICATE;
}

// Works in place. A box_count of 0 means no blur for the Gaussian too, not only for the boxes.
void BlurPass(cv::Mat& alpha, const PassKernel& k, BlurVariant variant, int border) {
    if (k.box_count == 0) return;
    if (variant == BlurVariant::kGaussian) {
        cv::GaussianBlur(alpha, alpha, cv::Size(k.gaussian_size, k.gaussian_size), k.sigma, k.sigma,
                         border);
        return;
    }
    // Each box filters the result of the one before, which is what lets KernelForRadius add their
    // variances.
    for (int i = 0; i < k.box_count; ++i) {
        const cv::Size size(k.box_widths[i], k.box_widths[i]);
        cv::boxFilter(alpha, alpha, -1, size, cv::Point(-1, -1), true, border);
    }
}

void Level(CvChoke& job) {
    if (job.depth == 8) {
        cv::LUT(job.alpha, job.lut8, job.alpha);
        return;
    }
    // convertTo saturates below 0; the upper clamp is the depth's full value.
    job.alpha.convertTo(job.alpha, job.alpha.type(), job.scale, job.shift);
    // A 16-bit Mat holds values up to 65535, so saturation alone would let alpha past kFull16.
    if (job.depth == 16) {
        cv::min(job.alpha, kFull16, job.alpha);
        return;
    }
    // Float conversion doesn't saturate, so this depth needs the lower clamp as well.
    cv::max(job.alpha, 0.0, job.alpha);
    cv::min(job.alpha, kFullFloat, job.alpha);
}

// Color from the input, alpha from the leveled channel.
void Merge(const cv::Mat& input, const cv::Mat& alpha, cv::Mat& output) {
    const cv::Mat sources[] = {input, alpha};
    // Channels are numbered across both sources: input has 0 to 3, alpha is 4. mixChannels doesn't
    // allocate, so output must already have its size and type.
    const int from_to[] = {1, 1, 2, 2, 3, 3, 4, 0};
    cv::mixChannels(sources, 2, &output, 1, from_to, 4);
}

void InvertBytes(uint8_t* __restrict bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

}  // namespace

// Variances add under convolution: three boxes of width 5 give 6, so sigma is about 2.45. The plan
// may hold at most three boxes, the size of box_widths.
PassKernel KernelForRadius(float rho) {
    const lumetra::BlurPlan plan = lumetra::PlanBlur(rho);
    PassKernel k;
    k.box_count = plan.count;
    double variance = 0;
    for (int i = 0; i < plan.count; ++i) {
        k.box_widths[i] = NearestWidth(plan.boxes[i]);
        variance += BoxVariance(k.box_widths[i]);
    }
    k.gaussian_size = 2 * plan.reach + 1;
    k.sigma = std::sqrt(variance);
    return k;
}

// Solving for w gives sqrt(4 sigma^2 + 1), rounded here to an odd width so the box stays centered.
// A sigma of 7.07 gives 14.18, a half width of 7 and boxes of 15. A half width of 0 leaves
// box_count at 0, so BlurPass does nothing.
PassKernel KernelForSigma(double sigma) {
    PassKernel k;
    if (sigma <= 0) return k;
    // Three boxes of width w have the variance 3 (w^2 - 1) / 12.
    const int half_width =
        std::max(0, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    k.box_count = half_width > 0 ? 3 : 0;
    for (int& width : k.box_widths) width = 2 * half_width + 1;
    k.gaussian_size = 0;
    k.sigma = sigma;
    return k;
}

CvChoke PrepareChoke(double choke, int depth, BlurVariant variant, Pipeline pipeline, int passes) {
    // Full resolution, so the radius comes out as the magnitude of choke. utils stays unset, which
    // holds only while the table below is built with a gamma of 1 and never calls pow.
    HostInData in_data{};
    in_data.downsample_x = {1, 1};
    in_data.downsample_y = {1, 1};
    int32_t black = 0;
    int32_t white = 0;
    double radius = 0;
    ComputeChokeWindow(&in_data, static_cast<Fixed>(std::lround(choke * 65536.0)), &black, &white,
                       &radius);

    CvChoke job;
    job.variant = variant;
    job.pipeline = pipeline;
    job.passes = passes;
    // As the effect hands radii to the host: rounded to float, halved per pass.
    job.kernel = pipeline == Pipeline::kHostKernel
                     ? KernelForRadius(static_cast<float>(radius) / static_cast<float>(passes))
                     : KernelForSigma(radius / std::sqrt(2.0));
    job.depth = depth;
    if (depth == 8) {
        job.lut8.create(1, kLevelTable8Size, CV_8U);
        BuildLevelTable8(&in_data, black, white, 0, 255, 1.0, false, job.lut8.ptr<uint8_t>());
        return job;
    }
    const FloatLevelMap map = FloatLevelCoefficients(black, white);
    const double full = depth == 16 ? kFull16 : kFullFloat;
    job.scale = map.scale;
    // The float map works on alpha / full; multiplying it out by full leaves scale alone and puts
    // full into the shift. For the window 213..232 at 16 bits, scale is 255 / 19 and shift about
    // -367347.
    job.shift = map.offset * full * map.scale;
    return job;
}

void RunChoke(CvChoke& job, const cv::Mat& input, cv::Mat& output) {
    // The blur and the leveling run on this copy, so input stays unchanged. The copy lives in job,
    // so one job can't serve two calls at once.
    cv::extractChannel(input, job.alpha, 0);
    for (int i = 0; i < job.passes; ++i) {
        BlurPass(job.alpha, job.kernel, job.variant, Border(job.pipeline));
    }
    Level(job);
    if (job.pipeline == Pipeline::kOneChannel) {
        cv::insertChannel(job.alpha, output, 0);
        return;
    }
    Merge(input, job.alpha, output);
}

void ReadWriteInPlace(cv::Mat& frame) {
    const size_t row_bytes = frame.cols * frame.elemSize();
    // Rows are split between threads and addressed one by one, so no two threads share a byte and
    // any padding between rows is left alone.
    cv::parallel_for_(cv::Range(0, frame.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) InvertBytes(frame.ptr<uint8_t>(y), row_bytes);
    });
}
