// Rectangle algebra over IntRect and the "full size" test of a scale, for the
// effect and every host alike (standard library only).
//
// A rectangle holds the pixels left <= x < right, top <= y < bottom. One with
// right <= left or bottom <= top holds none: it is empty, however inverted.
// The set operations (Intersect, Union, Contains, Width, Height, Area) read it
// so: an empty result is the zero rectangle {0, 0, 0, 0}, Union skips an empty
// operand, every rectangle contains an empty one, and an empty one has no area.
// The edge operations (Clamped, Offset, Grown, SaturatedRect) move the four edges
// and leave emptiness as it falls: their results are what a caller reports edge
// by edge.
// == compares the four edges, so two different empty rectangles are unequal.
//
// Edges are int32 but sums of them are not: widths and areas are counted in 64
// bits, and edges moved past the int32 range stop at its ends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "host/types.h"

// Edges computed in 64 bits, stored: each stops at the int32 range.
inline IntRect SaturatedRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    const auto edge = [](int64_t v) {
        return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()));
    };
    return {edge(left), edge(top), edge(right), edge(bottom)};
}

inline bool IsEmpty(const IntRect& r) { return r.right <= r.left || r.bottom <= r.top; }

inline bool operator==(const IntRect& a, const IntRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline int64_t Width(const IntRect& r) { return std::max<int64_t>(0, int64_t(r.right) - r.left); }
inline int64_t Height(const IntRect& r) { return std::max<int64_t>(0, int64_t(r.bottom) - r.top); }

// At most (2^32 - 1)^2, past int64: that one corner of the range saturates.
inline int64_t Area(const IntRect& r) {
    const int64_t w = Width(r), h = Height(r);
    if (w != 0 && h > std::numeric_limits<int64_t>::max() / w) {
        return std::numeric_limits<int64_t>::max();
    }
    return w * h;
}

// Each edge of r moved inside bounds; an empty result keeps its edges.
inline IntRect Clamped(const IntRect& r, const IntRect& bounds) {
    return {std::max(r.left, bounds.left), std::max(r.top, bounds.top),
            std::min(r.right, bounds.right), std::min(r.bottom, bounds.bottom)};
}

inline IntRect Intersect(const IntRect& a, const IntRect& b) {
    const IntRect r = Clamped(a, b);
    return IsEmpty(r) ? IntRect{0, 0, 0, 0} : r;
}

// The smallest rectangle holding both.
inline IntRect Union(const IntRect& a, const IntRect& b) {
    if (IsEmpty(a)) return IsEmpty(b) ? IntRect{0, 0, 0, 0} : b;
    if (IsEmpty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

inline bool Contains(const IntRect& outer, const IntRect& inner) {
    return IsEmpty(inner) || (inner.left >= outer.left && inner.top >= outer.top &&
                              inner.right <= outer.right && inner.bottom <= outer.bottom);
}

inline IntRect Offset(const IntRect& r, int32_t dx, int32_t dy) {
    return SaturatedRect(int64_t(r.left) + dx, int64_t(r.top) + dy, int64_t(r.right) + dx,
                         int64_t(r.bottom) + dy);
}

// dx more on the left and on the right, dy above and below; negative shrinks.
inline IntRect Grown(const IntRect& r, int32_t dx, int32_t dy) {
    return SaturatedRect(int64_t(r.left) - dx, int64_t(r.top) - dy, int64_t(r.right) + dx,
                         int64_t(r.bottom) + dy);
}

// Numerator equal to denominator: a scale of 1, full size. 0/0 is no scale.
inline bool IsIdentity(RationalScale s) { return s.den != 0 && int64_t(s.num) == int64_t(s.den); }
inline bool IsIdentity(RationalScale x, RationalScale y) { return IsIdentity(x) && IsIdentity(y); }
