// One choke of a host-layout frame written with OpenCV, the way a user would: alpha
// out, blurred, leveled through the choke window, merged back with the color.
#pragma once

#include <opencv2/core.hpp>

enum class BlurVariant { kGaussian, kBox3 };

// kHostKernel: the host's own kernel and its transparent outside, the alpha merged
// back with the color by mixChannels. kOneChannel: what a speed-minded user writes,
// the choke radius as a Gaussian of sigma r / sqrt(2) (two passes of sigma r / 2),
// OpenCV's own kernel size, the edge pixels repeated outside, the alpha put back
// into the frame by insertChannel.
enum class Pipeline { kHostKernel, kOneChannel };

// One blur pass of radius rho in OpenCV's terms, from the host's own plan: its
// boxes, each at its nearest whole width (the host blends a fractional end pixel),
// and the Gaussian of the same variance cut off at the same reach.
struct PassKernel {
    int box_count = 0;
    int box_widths[3] = {1, 1, 1};
    int gaussian_size = 1;  // 0: OpenCV's own size for the sigma
    double sigma = 0;
};

PassKernel KernelForRadius(float rho);

// A Gaussian of that sigma, and three equal boxes of the nearest variance.
PassKernel KernelForSigma(double sigma);

struct CvChoke {
    BlurVariant variant = BlurVariant::kGaussian;
    Pipeline pipeline = Pipeline::kHostKernel;
    int passes = 1;
    PassKernel kernel;
    int depth = 8;
    cv::Mat lut8;        // 8 bits: the effect's own level table
    double scale = 1.0;  // 16 bits and float: alpha x scale + shift, clamped to full
    double shift = 0.0;
    cv::Mat alpha;  // reused from frame to frame
};

// passes 1: one blur at the choke's full radius (what a user would pick);
// passes 2: two blurs at half the radius each, as the effect asks the host
// (kHostKernel only).
CvChoke PrepareChoke(double choke, int depth, BlurVariant variant, Pipeline pipeline, int passes);

// output has the input's size and type; its alpha becomes the result. kHostKernel
// writes the input's color too; kOneChannel writes the alpha alone, as into the
// frame it came from, so output must hold the input's color already.
void RunChoke(CvChoke& job, const cv::Mat& input, cv::Mat& output);

// The floor under any choke: every byte of the frame read and written once, in place.
void ReadWriteInPlace(cv::Mat& frame);
