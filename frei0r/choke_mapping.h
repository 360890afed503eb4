// frei0r's 0..1 doubles and bools to the effect's Choke Matte and View values.
#pragma once

#include <cstdint>

struct ChokeScale {
    double slider_min;  // frei0r 0
    double slider_max;  // frei0r 1
    double valid_min;   // beyond the slider, as far as the effect accepts
    double valid_max;
};

// Choke Matte for a frei0r value: 0.5 is the middle of the slider, each unit one
// slider width; clamped to the valid range and rounded to the nearest Fixed.
// The value must be finite.
double ChokeFromFrei0r(double value, const ChokeScale& scale);
double Frei0rFromChoke(double choke, const ChokeScale& scale);

// A frei0r bool is a double: at or above one half it is on.
bool OnFromFrei0r(double value);
int32_t ViewFromFrei0r(double value);
double Frei0rFromView(int32_t view);
