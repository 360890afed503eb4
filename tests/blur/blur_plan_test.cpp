// The kernel itself: reach, shape and continuity of the boxes for every radius.
#include "lumetra/blur/blur_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lumetra/blur/blur.h"

namespace {

using lumetra::BlurPlan;
using lumetra::PlanBlur;

// The weights of a whole pass along one axis, centre at index reach.
std::vector<double> Kernel(const BlurPlan& plan) {
    std::vector<double> k = {1.0};
    for (int i = 0; i < plan.count; ++i) {
        const lumetra::BlurBox& box = plan.boxes[i];
        std::vector<double> next(k.size() + 2 * size_t(box.reach), 0.0);
        for (size_t j = 0; j < k.size(); ++j) {
            for (int d = -box.reach; d <= box.reach; ++d) {
                int weight = std::abs(d) == box.reach ? box.end_weight : box.quantum;
                next[j + size_t(d + box.reach)] += k[j] * weight / box.weight_sum;
            }
        }
        k = next;
    }
    return k;
}

double Variance(const std::vector<double>& k) {
    double centre = double(k.size() / 2), v = 0;
    for (size_t i = 0; i < k.size(); ++i) v += k[i] * (double(i) - centre) * (double(i) - centre);
    return v;
}

// L1 distance of two kernels, aligned on their centres.
double Distance(std::vector<double> a, std::vector<double> b) {
    if (a.size() < b.size()) std::swap(a, b);
    size_t shift = (a.size() - b.size()) / 2;
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double bi = i >= shift && i - shift < b.size() ? b[i - shift] : 0.0;
        d += std::abs(a[i] - bi);
    }
    return d;
}

std::vector<float> Sweep() {
    std::vector<float> radii;
    for (int i = 0; i <= 160 * 512; i += 7) radii.push_back(float(i) / 512.0f);
    for (float r : {199.9f, 250.5f, 511.75f, 1000.3f, lumetra::kMaxBlurRadius}) radii.push_back(r);
    return radii;
}

TEST(BlurPlan, ReachesAtMostTwiceTheRadiusAndLosesAtMostOnePixel) {
    for (float rho : Sweep()) {
        BlurPlan plan = PlanBlur(rho);
        int limit = int(std::floor(2.0 * rho));
        EXPECT_LE(plan.reach, limit) << "radius " << rho;
        EXPECT_GE(plan.reach, limit - 1) << "radius " << rho;
    }
}

TEST(BlurPlan, IsTheIdentityUpToHalfAPixelOnly) {
    for (float rho : {0.0f, 0.1f, 0.25f, 0.5f}) EXPECT_EQ(PlanBlur(rho).count, 0) << rho;
    for (float rho : {0.5f + 1.0f / 512.0f, 0.75f, 1.0f}) EXPECT_GT(PlanBlur(rho).count, 0) << rho;
}

// The engine's integer sums, up to 65535 per weight unit, must fit in 32 bits.
TEST(BlurPlan, IntegerSumsFitThirtyTwoBits) {
    for (float rho : Sweep()) {
        BlurPlan plan = PlanBlur(rho);
        for (int i = 0; i < plan.count; ++i) {
            const lumetra::BlurBox& box = plan.boxes[i];
            EXPECT_EQ(box.weight_sum, box.quantum * (box.length() - 2) + 2 * box.end_weight);
            EXPECT_GT(box.end_weight, 0);
            EXPECT_LE(box.end_weight, box.quantum);
            EXPECT_LT(65535.0 * box.quantum * box.length() + box.weight_sum, 2147483648.0);
        }
    }
}

// A keyframed choke must not step: a small change of radius moves the kernel a
// little, also where a box grows by a pixel.
TEST(BlurPlan, VariesContinuouslyWithTheRadius) {
    std::vector<double> previous = Kernel(PlanBlur(0.0f));
    for (int i = 1; i <= 40 * 512; ++i) {
        float rho = float(i) / 512.0f;
        std::vector<double> k = Kernel(PlanBlur(rho));
        ASSERT_LT(Distance(previous, k), 0.02) << "radius " << rho;
        previous = k;
    }
    // Choke Matte 10 and 10.5 at full resolution: passes of 5 and 5.25.
    EXPECT_GT(Distance(Kernel(PlanBlur(5.0f)), Kernel(PlanBlur(5.25f))), 0.01);
}

TEST(BlurPlan, IsGaussianShaped) {
    double previous_variance = 0;
    std::vector<float> radii = Sweep();
    for (size_t n = 0; n < radii.size() && radii[n] <= 200.0f; n += 5) {
        float rho = radii[n];
        std::vector<double> k = Kernel(PlanBlur(rho));
        double variance = Variance(k);
        EXPECT_GE(variance, previous_variance) << "radius " << rho;
        previous_variance = variance;
        if (rho < 2.0f) continue;
        // sigma = 2 rho / 3, a little more at small radii where boxes are coarse.
        double sigma = 2.0 * rho / 3.0;
        EXPECT_GE(variance, sigma * sigma) << "radius " << rho;
        EXPECT_LE(variance, 1.3 * sigma * sigma) << "radius " << rho;
        // Close to the Gaussian of its own variance.
        double worst = 0;
        for (size_t i = 0; i < k.size(); ++i) {
            double d = double(i) - double(k.size() / 2);
            double g = std::exp(-d * d / (2 * variance)) / std::sqrt(2 * M_PI * variance);
            worst = std::max(worst, std::abs(k[i] - g));
        }
        EXPECT_LE(worst, 0.1 * k[k.size() / 2]) << "radius " << rho;
    }
}

}  // namespace
