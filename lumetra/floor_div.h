// Floor division, rounding toward minus infinity: proxy starts and blur blocks
// lie on both sides of the layer's origin.
#pragma once

#include <cstdint>

namespace lumetra {

// b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

}  // namespace lumetra
