// Sizes and places at proxy resolution, as the host computes them: a side becomes
// ceil(side x N / D), a start floor(start x N / D).
#pragma once

#include <cstdint>

#include "lumetra/lumetra.h"

inline int32_t ProxyStart(int32_t v, RationalScale f) {
    const int64_t n = int64_t(v) * f.num;
    const int64_t d = f.den;
    return int32_t(n >= 0 ? n / d : -((-n + d - 1) / d));
}

inline int32_t ProxySize(int32_t v, RationalScale f) {
    return int32_t((int64_t(v) * f.num + f.den - 1) / f.den);
}
