// Level mappings that re-threshold blurred alpha through the choke window.
//
// Exactness: the 8-bit table rounds each entry half up from double precision; the
// 16-bit table does the same at every eighth level and the lookup interpolates in
// integers, rounding half up; the float map is single precision throughout.
#pragma once

#include <cstdint>

#include "host/in_out_data.h"
#include "host/types.h"

constexpr int kLevelTable8Size = 256;
constexpr int kLevelTable16Size = 4097;  // entry i stands for 16-bit alpha 8 x i

// A general levels operation: the input window in_black..in_white maps to
// out_black..out_white (all on the 0..255 scale), shaped by a gamma; the host's
// pow is called only for an exponent other than 1.
void BuildLevelTable8(const HostInData* in_data, int32_t in_black, int32_t in_white,
                      int32_t out_black, int32_t out_white, double gamma, bool gamma_is_exponent,
                      uint8_t* table);
void BuildLevelTable16(const HostInData* in_data, int32_t in_black, int32_t in_white,
                       int32_t out_black, int32_t out_white, double gamma, bool gamma_is_exponent,
                       uint16_t* table);

// The table never decreases, so the step to the next entry is never negative.
inline uint16_t LookupLevel16(const uint16_t* table, uint16_t alpha) {
    // Alpha above full is not valid; clamping keeps the read inside the table.
    if (alpha > kFull16) alpha = kFull16;
    const uint32_t k = alpha >> 3;
    const uint32_t f = alpha & 7u;
    uint32_t v = table[k];
    if (f != 0) v += ((table[k + 1] - v) * f + 4) >> 3;
    return static_cast<uint16_t>(v);
}

constexpr int kLevelLookup16Size = kFull16 + 1;  // entry a stands for 16-bit alpha a

// The table's level of every valid 16-bit alpha, as LookupLevel16 gives it: the row
// pass then reads one entry a pixel instead of interpolating between two.
void ExpandLevelTable16(const uint16_t* table, uint16_t* lookup);

// Alpha above full maps like full, as in LookupLevel16.
inline uint16_t LookupExpanded16(const uint16_t* lookup, uint16_t alpha) {
    return lookup[alpha > kFull16 ? kFull16 : alpha];
}

// A NaN fails both comparisons and comes back unchanged.
inline float MapLevelFloat(float offset, float scale, float alpha) {
    const float v = (alpha + offset) * scale;
    if (0.0f > v) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

struct FloatLevelMap {
    float offset;
    float scale;
};

// Maps black/255 to 0 and white/255 to 1; white > black always holds for a
// choke window, so the division is safe.
FloatLevelMap FloatLevelCoefficients(int32_t black, int32_t white);
