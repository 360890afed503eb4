// Who the effect is: the values global setup reports and the descriptor repeats.
#pragma once

#include <cstdint>

#include "host/codes.h"

constexpr uint32_t kEffectVersionWord = 0x00100600;
constexpr int kAboutVersionMajor = 2;
constexpr int kAboutVersionMinor = 0;

constexpr uint32_t kGlobalOutFlags = OUT_FLAG_DEEP_COLOR | OUT_FLAG_USE_OUTPUT_EXTENT;
constexpr uint32_t kGlobalOutFlags2 =
    OUT_FLAG2_FLOAT_COLOR | OUT_FLAG2_REGION_RENDER | OUT_FLAG2_REVEALS_ZERO_ALPHA;
static_assert(kGlobalOutFlags == 0x02000040);
static_assert(kGlobalOutFlags2 == 0x00001480);

// Descriptor texts: key, "=", default display text.
constexpr const char* kDescriptorKind = "eFKT";
constexpr const char* kDescriptorName = "$$$/LM/Effect/Name/Mattrim=Mattrim";
constexpr const char* kDescriptorCategory = "$$$/LM/Effect/Category/Matte=Matte";
constexpr const char* kDescriptorMatchName = "CRVN Mattrim";

constexpr const char* kSetupErrorMessage = "Mattrim could not be initialized.";
