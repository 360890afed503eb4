// The integer division behind every box, a float quotient (corrected by the
// remainder where it could be off), must equal exact division rounded half up for
// every sum a box can meet.
#include <gtest/gtest.h>

#include <set>

#include "host/types.h"
#include "lumetra/blur/blur.h"
#include "lumetra/blur/blur_chain.h"
#include "lumetra/blur/blur_plan.h"

namespace {

TEST(BlurScale, IntegerBoxesDivideExactlyRoundingHalfUp) {
    std::set<int32_t> sums;
    for (int i = 0; i <= 2 * 1024 * 64; ++i) {
        lumetra::BlurPlan plan = lumetra::PlanBlur(float(i) / 128.0f);
        for (int k = 0; k < plan.count; ++k) sums.insert(plan.boxes[k].weight_sum);
    }
    for (int32_t w = 1; w <= 600; ++w) sums.insert(w);
    int exact_quotients = 0;
    for (int32_t full : {int32_t(kFull8), int32_t(kFull16)}) {
        for (int32_t w : sums) {
            lumetra::BlurBox box{0, 1, 1, w};
            auto scale = lumetra::ScaleOf<int32_t>(box, full);
            exact_quotients += scale.exact_quotient;
            // Just below, at and just above the rounding steps of the quotients.
            for (int64_t q = 0; q <= full; q += q < 300 ? 1 : q < full - 40 ? 97 : 1) {
                for (int64_t n :
                     {q * w - w / 2 - 1, q * w - w / 2, q * w + (w - 1) / 2, q * w + w - 1}) {
                    if (n < 0 || n > int64_t(full) * w) continue;
                    int64_t exact = (n + w / 2) / w;
                    const int32_t halved = int32_t(n + w / 2);
                    int32_t got = scale.exact_quotient ? lumetra::Quotient<true>(halved, scale)
                                                       : lumetra::Quotient<false>(halved, scale);
                    ASSERT_EQ(got, exact)
                        << "sum " << n << " over " << w << ", full " << full
                        << (scale.exact_quotient ? ", quotient taken as exact" : "");
                }
            }
        }
    }
    EXPECT_GT(exact_quotients, 600);  // the short form serves the common boxes
}

}  // namespace
