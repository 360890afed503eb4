// The boxes one blur pass is made of, for one direction and radius.
#pragma once

#include <cstdint>

namespace lumetra {

// One box over the window [x - reach, x + reach]: weight `quantum` inside, `end_weight`
// at both ends (equal to quantum for a plain box), `weight_sum` in all.
struct BlurBox {
    int32_t reach;
    int32_t quantum;
    int32_t end_weight;
    int32_t weight_sum;

    int32_t length() const { return 2 * reach + 1; }
    bool plain() const { return end_weight == quantum; }
};

// Up to three boxes, applied in order; none is the identity.
struct BlurPlan {
    int count = 0;
    BlurBox boxes[3] = {};
    int32_t reach = 0;  // of the boxes together
};

// radius: finite, 0 to kMaxBlurRadius.
BlurPlan PlanBlur(float radius);

}  // namespace lumetra
