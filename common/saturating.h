// Byte counts from headers that may claim anything: sums and products that stop at
// the largest int64_t instead of wrapping (non-negative operands).
#pragma once

#include <cstdint>
#include <limits>

constexpr int64_t kMostBytes = std::numeric_limits<int64_t>::max();

inline int64_t SaturatingSum(int64_t a, int64_t b) {
    return a > kMostBytes - b ? kMostBytes : a + b;
}

inline int64_t SaturatingProduct(int64_t a, int64_t b) {
    return b != 0 && a > kMostBytes / b ? kMostBytes : a * b;
}
