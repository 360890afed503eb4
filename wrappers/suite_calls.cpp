// One blur pass and one float iteration through suites held for the call.
#include "wrappers/suite_calls.h"

#include "host/codes.h"
#include "wrappers/scoped_suite.h"

namespace {

// Runs a host blur or float iteration with the suite acquired just before the call and released
// just after it. A nonzero host code becomes a throw here, so the ScopedSuite unwinds and releases
// before GuardSuiteCall returns that same code.
void ThrowIfError(int32_t err) {
    if (err != ERR_NONE) ThrowCode(err);
}

}  // namespace

int32_t BlurWorld(const HostInData* in_data, HostOutData* out_data, const EffectWorld* src,
                  float radius_a, float radius_b, int32_t mode, int32_t opt1, int32_t opt2,
                  int32_t opt3, EffectWorld* dst) {
    return GuardSuiteCall([&] {
        // With null error text, a refusal reports kAcquireSuiteMessage if out_data is given, and
        // 13 comes back.
        const ScopedSuite<BlurSuite1> suite(in_data, kBlurSuiteName, kBlurSuiteVersion, out_data,
                                            nullptr);
        ThrowIfError(
            suite->blur(in_data->effect_ref, src, radius_a, radius_b, mode, opt1, opt2, opt3, dst));
    });
}

int32_t IterateFloat(HostInData* in_data, int32_t progress_base, int32_t progress_final,
                     EffectWorld* src, const IntRect* area, void* refcon, RowFnFloat row_fn,
                     EffectWorld* dst) {
    return GuardSuiteCall([&] {
        // Null out_data keeps a refusal silent, so the returned code is the caller's only sign of
        // it.
        const ScopedSuite<IterateFloatSuite1> suite(in_data, kIterateFloatSuiteName,
                                                    kIterateFloatSuiteVersion, nullptr, nullptr);
        ThrowIfError(
            suite->iterate(in_data, progress_base, progress_final, src, area, refcon, row_fn, dst));
    });
}
