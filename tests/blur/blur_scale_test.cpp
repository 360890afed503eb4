// The integer division behind every box: a float estimate corrected by the
// remainder must equal exact division rounded half up, for every sum a box can have.
#include <gtest/gtest.h>

#include <set>

#include "lumetra/blur.h"
#include "lumetra/blur_chain.h"
#include "lumetra/blur_plan.h"

namespace {

TEST(BlurScale, IntegerBoxesDivideExactlyRoundingHalfUp) {
    std::set<int32_t> sums;
    for (int i = 0; i <= 2 * 1024 * 64; ++i) {
        lumetra::BlurPlan plan = lumetra::PlanBlur(float(i) / 128.0f);
        for (int k = 0; k < plan.count; ++k) sums.insert(plan.boxes[k].weight_sum);
    }
    for (int32_t w = 1; w <= 600; ++w) sums.insert(w);
    for (int32_t w : sums) {
        lumetra::BlurBox box{0, 1, 1, w};
        auto scale = lumetra::ScaleOf<int32_t>(box);
        // Just below, at and just above the rounding steps of 16-bit quotients.
        for (int64_t q = 0; q <= 65535; q += q < 300 ? 1 : q < 65500 ? 97 : 1) {
            for (int64_t n :
                 {q * w - w / 2 - 1, q * w - w / 2, q * w + (w - 1) / 2, q * w + w - 1}) {
                if (n < 0 || n + w / 2 >= (int64_t(1) << 31)) continue;
                int64_t exact = (n + w / 2) / w;
                ASSERT_EQ(lumetra::Scaled<false>(int32_t(n), 0, scale), exact)
                    << "sum " << n << " over " << w;
            }
        }
    }
}

}  // namespace
