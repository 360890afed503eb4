// The choke amount as a blur radius and a level window.
#include "choke/choke_window.h"

#include <cmath>

#include "host/codes.h"

namespace {

// Positive amounts choke: the window sits high, so only the matte's core stays.
// Negative amounts spread: the window sits low, so a little blurred alpha is enough.
constexpr double kChokeCenter = 223.0;
constexpr double kSpreadCenter = 32.0;
constexpr double kWindowReach = 96.0;  // half the window at an amount of 1
constexpr double kFullWindowHalf = 255.0;

int32_t ClampLevel(int32_t level) {
    if (level < 0) return 0;
    if (level > 255) return 255;
    return level;
}

}  // namespace

double DownsampleFactor(RationalScale scale) { return scale.den == 0 ? 1.0 : RationalValue(scale); }

int32_t ComputeChokeWindow(const HostInData* in_data, Fixed choke, int32_t* black, int32_t* white,
                           double* radius) {
    const double sx = DownsampleFactor(in_data->downsample_x);
    const double sy = DownsampleFactor(in_data->downsample_y);
    const double amount = choke * kFixedToReal;
    const double magnitude = std::fabs(amount);
    *radius = ((sx + sy) * 0.5) * magnitude;

    const double center = amount > 0.0 ? kChokeCenter : kSpreadCenter;
    const double half = amount == 0.0 ? kFullWindowHalf : kWindowReach / magnitude;
    // Truncation toward zero, not rounding: 203.8 gives 203.
    *black = static_cast<int32_t>(center - half);
    *white = static_cast<int32_t>(center + half);
    // Read back one at a time: black and white may share one location.
    *black = ClampLevel(*black);
    *white = ClampLevel(*white);
    return ERR_NONE;
}
