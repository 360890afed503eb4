// The two controls the effect declares, defined once for setup, hosts and tests.
#pragma once

#include <cstdint>

#include "host/codes.h"
#include "host/types.h"

constexpr Fixed kFixedOne = 0x10000;

constexpr int32_t kViewDefault = VIEW_FINAL_OUTPUT;
constexpr int16_t kViewChoiceCount = 2;

constexpr Fixed kChokeDefault = 0;
constexpr Fixed kChokeValidMin = -100 * kFixedOne;
constexpr Fixed kChokeValidMax = 100 * kFixedOne;
constexpr Fixed kChokeSliderMin = -10 * kFixedOne;
constexpr Fixed kChokeSliderMax = 10 * kFixedOne;
constexpr int16_t kChokePrecision = 2;  // digits after the decimal point

static_assert(kChokeValidMin == static_cast<Fixed>(0xFF9C0000));
static_assert(kChokeSliderMin == static_cast<Fixed>(0xFFF60000));

// Declared parameters plus the input layer the host supplies itself.
constexpr int32_t kParamCount = PARAM_COUNT;
