// Rectangle arithmetic: right and bottom exclusive; inverted counts as empty.
#pragma once

#include <algorithm>

#include "host/types.h"

namespace lumetra {

inline bool IsEmpty(const IntRect& r) { return r.right <= r.left || r.bottom <= r.top; }

inline bool operator==(const IntRect& a, const IntRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Empty rectangles, inverted ones included, all become the zero rectangle.
inline IntRect Intersect(const IntRect& a, const IntRect& b) {
    IntRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    return IsEmpty(r) ? IntRect{0, 0, 0, 0} : r;
}

// The smallest rectangle holding both; an empty one adds nothing.
inline IntRect Bounds(const IntRect& a, const IntRect& b) {
    if (IsEmpty(a)) return IsEmpty(b) ? IntRect{0, 0, 0, 0} : b;
    if (IsEmpty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

inline bool Inside(const IntRect& inner, const IntRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

inline IntRect Offset(const IntRect& r, int dx, int dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace lumetra
