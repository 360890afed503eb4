// Keyframe evaluation. Sliders interpolate in real values before the one
// rounding to Fixed, so a keyframed value is as exact as a constant one.
#include "services/keyframes.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

double ValueAt(const std::vector<Keyframe>& keys, Interpolation how, double frame) {
    if (keys.empty()) return 0;
    auto after = std::upper_bound(keys.begin(), keys.end(), frame,
                                  [](double f, const Keyframe& k) { return f < k.frame; });
    if (after == keys.begin()) return keys.front().value;
    const Keyframe& before = *(after - 1);
    if (after == keys.end() || how == Interpolation::Hold) return before.value;
    double t = (frame - before.frame) / (after->frame - before.frame);
    return before.value + t * (after->value - before.value);
}

Fixed ToFixed(double real) { return Fixed(std::lround(real * 65536.0)); }

}  // namespace lumetra
