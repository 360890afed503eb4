// Three boxes whose half-widths add up to floor(2 rho) - 1, the next pixel of growth
// blended in by its end weight, so the reach never passes floor(2 rho).
#include "lumetra/blur/blur_plan.h"

#include <cmath>

namespace lumetra {

namespace {

// Fine steps of the end weight, as long as every integer box sum, 65535 per
// weight unit at most, stays below 2^31.
constexpr int32_t kFinestQuantum = 256;
constexpr int64_t kMaxWeightSum = 32767;

BlurBox PlainBox(int32_t half_width) { return {half_width, 1, 1, 2 * half_width + 1}; }

BlurBox BlendedBox(int32_t half_width, float fraction) {
    int32_t reach = half_width + 1;
    int32_t quantum = kFinestQuantum;
    while (quantum > 1 && int64_t(quantum) * (2 * reach + 1) > kMaxWeightSum) quantum /= 2;
    int32_t end_weight = int32_t(fraction * float(quantum));  // exact: quantum is 2^k
    if (end_weight == 0) return PlainBox(half_width);
    return {reach, quantum, end_weight, quantum * (2 * reach - 1) + 2 * end_weight};
}

}  // namespace

BlurPlan PlanBlur(float radius) {
    BlurPlan plan;
    float span = 2.0f * radius;
    float whole = std::floor(span);
    int32_t sum = int32_t(whole) - 1;  // half-widths of the three boxes together
    if (sum < 0) return plan;
    float fraction = span - whole;
    int32_t base = sum / 3;
    int32_t grown = sum % 3;  // boxes already one wider; box `grown` grows next
    for (int i = 0; i < 3; ++i) {
        int32_t half_width = base + (i < grown ? 1 : 0);
        BlurBox box = i == grown ? BlendedBox(half_width, fraction) : PlainBox(half_width);
        if (box.reach == 0) continue;
        plan.boxes[plan.count++] = box;
        plan.reach += box.reach;
    }
    return plan;
}

}  // namespace lumetra
