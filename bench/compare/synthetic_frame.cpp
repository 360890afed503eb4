// A synthetic 4-channel frame in host layout for the OpenCV side of the comparison.
#include "bench/compare/synthetic_frame.h"

#include <opencv2/imgproc.hpp>

#include "host/types.h"

namespace {

constexpr uint64_t kSeed = 0x6d617474;  // fixed, so every run blurs the same frame
constexpr int kShapes = 48;

// Filled ellipses and rectangles, each with its own color; edges softened below.
cv::Mat HardShapes(int width, int height) {
    cv::Mat frame(height, width, CV_8UC4, cv::Scalar::all(0));
    cv::RNG rng(kSeed);
    const int reach = std::max(8, std::min(width, height) / 6);
    for (int i = 0; i < kShapes; ++i) {
        const cv::Point center(rng.uniform(0, width), rng.uniform(0, height));
        const cv::Size axes(rng.uniform(4, reach), rng.uniform(4, reach));
        const cv::Scalar argb(255, rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        if (i % 2 == 0) {
            cv::ellipse(frame, center, axes, rng.uniform(0.0, 180.0), 0, 360, argb, cv::FILLED,
                        cv::LINE_AA);
        } else {
            cv::rectangle(frame, center - cv::Point(axes.width, axes.height),
                          center + cv::Point(axes.width, axes.height), argb, cv::FILLED);
        }
    }
    return frame;
}

}  // namespace

cv::Mat SyntheticFrame(int width, int height, int depth) {
    cv::Mat frame = HardShapes(width, height);
    cv::GaussianBlur(frame, frame, cv::Size(0, 0), 3.0);
    if (depth == 8) return frame;
    cv::Mat wide;
    if (depth == 16) {
        frame.convertTo(wide, CV_16UC4, kFull16 / 255.0);
    } else {
        frame.convertTo(wide, CV_32FC4, kFullFloat / 255.0);
    }
    return wide;
}
