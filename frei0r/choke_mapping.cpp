// frei0r's 0..1 doubles and bools to the effect's Choke Matte and View values.
#include "frei0r/choke_mapping.h"

#include <algorithm>
#include <cmath>

#include "host/codes.h"
#include "host/types.h"

namespace {

double Middle(const ChokeScale& scale) { return (scale.slider_min + scale.slider_max) / 2; }
double Width(const ChokeScale& scale) { return scale.slider_max - scale.slider_min; }

// The host stores sliders as Fixed; rounding here keeps every host on the same value.
double NearestFixed(double real) { return double(std::lround(real / kFixedToReal)) * kFixedToReal; }

}  // namespace

double ChokeFromFrei0r(double value, const ChokeScale& scale) {
    // Clamped first, so a huge value cannot overflow the rounding; the bounds are Fixed.
    double choke = Middle(scale) + (value - 0.5) * Width(scale);
    return NearestFixed(std::clamp(choke, scale.valid_min, scale.valid_max));
}

double Frei0rFromChoke(double choke, const ChokeScale& scale) {
    return 0.5 + (choke - Middle(scale)) / Width(scale);
}

bool OnFromFrei0r(double value) { return value >= 0.5; }

int32_t ViewFromFrei0r(double value) {
    return OnFromFrei0r(value) ? VIEW_MATTE : VIEW_FINAL_OUTPUT;
}

double Frei0rFromView(int32_t view) { return view == VIEW_MATTE ? 1.0 : 0.0; }
