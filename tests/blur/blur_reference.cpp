// The blur written for clarity, one thread, every box summing its window directly:
// the oracle the engine is held to.
#include "tests/blur/blur_reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "host/codes.h"
#include "lumetra/blur/blur.h"
#include "lumetra/blur/blur_plan.h"
#include "lumetra/floor_div.h"

namespace blur_test {

using lumetra::BlurBox;
using lumetra::BlurPlan;
using lumetra::FloorDiv;
using lumetra::PlanBlur;

namespace {

// Sums run in int64 for the integer depths (exact), in float for float.
template <typename T>
using Value = std::conditional_t<std::is_floating_point_v<T>, float, int64_t>;

struct Span {
    int64_t begin, end;
    int64_t size() const { return std::max<int64_t>(0, end - begin); }
};

Span Intersect(Span a, Span b) { return {std::max(a.begin, b.begin), std::min(a.end, b.end)}; }

// Values at consecutive layer positions; zero outside.
template <typename V>
struct Line {
    int64_t first = 0;
    std::vector<V> values;

    V operator()(int64_t p) const {
        int64_t i = p - first;
        return i >= 0 && i < int64_t(values.size()) ? values[size_t(i)] : V(0);
    }
};

// A box's weighted sum back on the depth's scale: integers rounded half up.
template <typename V>
V Normalize(V sum, V ends, const BlurBox& box) {
    if constexpr (std::is_floating_point_v<V>) {
        V n = box.plain() ? sum : V(box.quantum) * sum - V(box.quantum - box.end_weight) * ends;
        return n / V(box.weight_sum);
    } else {
        V n = box.plain() ? sum : box.quantum * sum - (box.quantum - box.end_weight) * ends;
        return (n + box.weight_sum / 2) / box.weight_sum;
    }
}

// The window splits at a block boundary: the suffix of lo's block, summed backwards,
// plus the prefix of hi's block, summed forwards; both restart at every block.
template <typename V>
V BoxAt(const Line<V>& in, int64_t x, const BlurBox& box) {
    int64_t lo = x - box.reach, hi = x + box.reach;
    int64_t start = FloorDiv(hi, box.length()) * box.length();
    V suffix = 0;
    for (int64_t p = start - 1; p >= lo; --p) suffix = in(p) + suffix;
    V prefix = in(start);
    for (int64_t p = start + 1; p <= hi; ++p) prefix = prefix + in(p);
    return Normalize(suffix + prefix, in(lo) + in(hi), box);
}

// The boxes of one direction over a line, for the positions `wanted`; each box
// computes only where its input is not all zero.
template <typename V>
Line<V> BlurLine(Line<V> line, const BlurPlan& plan, Span wanted) {
    int32_t later = plan.reach;
    for (int i = 0; i < plan.count; ++i) {
        const BlurBox& box = plan.boxes[i];
        later -= box.reach;
        Span support = {line.first - box.reach,
                        line.first + int64_t(line.values.size()) + box.reach};
        Span out = Intersect(support, {wanted.begin - later, wanted.end + later});
        Line<V> next;
        next.first = out.begin;
        next.values.resize(size_t(out.size()));
        for (int64_t x = out.begin; x < out.end; ++x)
            next.values[size_t(x - out.begin)] = BoxAt(line, x, box);
        line = std::move(next);
    }
    return line;
}

template <typename T>
struct World {
    const EffectWorld* w;
    Span columns() const { return {w->origin_x, int64_t(w->origin_x) + w->width}; }
    Span rows() const { return {w->origin_y, int64_t(w->origin_y) + w->height}; }
    T* pixel(int64_t x, int64_t y) const {
        auto* row = static_cast<uint8_t*>(w->data) + (y - w->origin_y) * w->row_bytes;
        return reinterpret_cast<T*>(row) + 4 * (x - w->origin_x);
    }
};

// Non-finite float alpha counts as 0 (and -0 as +0), finite float alpha beyond the
// limit as the limit, 16-bit alpha above full as full.
template <typename T>
Value<T> Sanitized(T alpha) {
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(alpha)) return 0.0f;
        return std::clamp(alpha, -lumetra::kFloatAlphaLimit, lumetra::kFloatAlphaLimit) + 0.0f;
    } else if constexpr (sizeof(T) == 2) {
        return std::min<Value<T>>(alpha, kFull16);
    } else {
        return alpha;
    }
}

template <typename T>
void Blur(const EffectWorld* src_world, float radius_a, float radius_b, EffectWorld* dst_world) {
    using V = Value<T>;
    World<T> src{src_world}, dst{dst_world};
    BlurPlan across = PlanBlur(radius_a), down = PlanBlur(radius_b);
    Span dst_x = dst.columns(), dst_y = dst.rows();
    int64_t width = dst_x.size(), height = dst_y.size();
    if (width == 0 || height == 0) return;
    Span src_x = Intersect(src.columns(), {dst_x.begin - across.reach, dst_x.end + across.reach});
    Span src_y = Intersect(src.rows(), {dst_y.begin - down.reach, dst_y.end + down.reach});
    bool copy = across.count == 0 && down.count == 0;

    // Everything read from src is taken before dst is written: they may overlap.
    Span covered_x = Intersect(src.columns(), dst_x), covered_y = Intersect(src.rows(), dst_y);
    std::vector<T> pixels(size_t(width * height * 4), T(0));
    for (int64_t y = covered_y.begin; y < covered_y.end; ++y) {
        std::memcpy(
            &pixels[size_t(((y - dst_y.begin) * width + covered_x.begin - dst_x.begin) * 4)],
            src.pixel(covered_x.begin, y), size_t(covered_x.size()) * 4 * sizeof(T));
    }

    if (!copy) {
        // Across, on every src row within reach; the rows outside src stay zero.
        std::vector<V> across_done(size_t(width * src_y.size()), V(0));
        for (int64_t y = src_y.begin; y < src_y.end; ++y) {
            Line<V> line;
            line.first = src_x.begin;
            for (int64_t x = src_x.begin; x < src_x.end; ++x) {
                line.values.push_back(Sanitized(src.pixel(x, y)[0]));
            }
            Line<V> out = BlurLine(std::move(line), across, dst_x);
            for (int64_t x = dst_x.begin; x < dst_x.end; ++x) {
                across_done[size_t((y - src_y.begin) * width + x - dst_x.begin)] = out(x);
            }
        }
        for (int64_t i = 0; i < width; ++i) {
            Line<V> line;
            line.first = src_y.begin;
            for (int64_t y = src_y.begin; y < src_y.end; ++y) {
                line.values.push_back(across_done[size_t((y - src_y.begin) * width + i)]);
            }
            Line<V> out = BlurLine(std::move(line), down, dst_y);
            for (int64_t y = dst_y.begin; y < dst_y.end; ++y) {
                pixels[size_t(((y - dst_y.begin) * width + i) * 4)] = T(out(y));
            }
        }
    }

    for (int64_t y = dst_y.begin; y < dst_y.end; ++y) {
        std::memcpy(dst.pixel(dst_x.begin, y), &pixels[size_t((y - dst_y.begin) * width * 4)],
                    size_t(width) * 4 * sizeof(T));
    }
}

}  // namespace

void ReferenceBlur(const EffectWorld* src, float radius_a, float radius_b, EffectWorld* dst) {
    switch (dst->pixel_format) {
        case PIXEL_FORMAT_8:
            Blur<uint8_t>(src, radius_a, radius_b, dst);
            break;
        case PIXEL_FORMAT_16:
            Blur<uint16_t>(src, radius_a, radius_b, dst);
            break;
        default:
            Blur<float>(src, radius_a, radius_b, dst);
            break;
    }
}

}  // namespace blur_test
