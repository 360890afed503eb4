// Worlds for the blur tests: pixels placed in the layer, rows padded with a marker
// that must survive every blur.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "host/codes.h"
#include "host/types.h"
#include "host/world.h"

namespace blur_test {

template <typename T>
struct Depth;
template <>
struct Depth<uint8_t> {
    static constexpr int kBits = 8;
    static constexpr uint32_t kFormat = PIXEL_FORMAT_8;
    static constexpr uint8_t kFull = kFull8;
};
template <>
struct Depth<uint16_t> {
    static constexpr int kBits = 16;
    static constexpr uint32_t kFormat = PIXEL_FORMAT_16;
    static constexpr uint16_t kFull = kFull16;
};
template <>
struct Depth<float> {
    static constexpr int kBits = 32;
    static constexpr uint32_t kFormat = PIXEL_FORMAT_FLOAT;
    static constexpr float kFull = kFullFloat;
};

using Depths = ::testing::Types<uint8_t, uint16_t, float>;

// f.template operator()<T>() for each depth's sample type T.
template <typename F>
void ForEachDepth(F&& f) {
    f.template operator()<uint8_t>();
    f.template operator()<uint16_t>();
    f.template operator()<float>();
}

struct Rect {
    int x, y, width, height;  // layer coordinates
};

// Pixels of a rectangle of the layer, four samples each, alpha first.
template <typename T>
struct TestWorld {
    static constexpr int kPad = 3;  // marker pixels after every row

    Rect rect;
    int stride;  // samples per row
    std::vector<T> samples;

    explicit TestWorld(Rect r)
        : rect(r), stride((r.width + kPad) * 4), samples(size_t(stride) * r.height, Marker()) {
        for (int y = 0; y < r.height; ++y) {
            std::fill_n(&samples[size_t(y) * stride], size_t(r.width) * 4, T(0));
        }
    }

    static T Marker() { return T(77); }

    // x, y in layer coordinates.
    T* pixel(int x, int y) {
        return &samples[size_t(y - rect.y) * stride + size_t(x - rect.x) * 4];
    }
    const T* pixel(int x, int y) const {
        return &samples[size_t(y - rect.y) * stride + size_t(x - rect.x) * 4];
    }
    T& alpha(int x, int y) { return pixel(x, y)[0]; }
    T alpha(int x, int y) const { return pixel(x, y)[0]; }
    bool contains(int x, int y) const {
        return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
    }

    EffectWorld world() { return view(rect); }

    // A world over part of these pixels, in the same layer coordinates.
    EffectWorld view(Rect r) {
        EffectWorld w{};
        w.data = r.width > 0 && r.height > 0 ? pixel(r.x, r.y) : samples.data();
        w.row_bytes = int64_t(stride) * int64_t(sizeof(T));
        w.pixel_format = Depth<T>::kFormat;
        w.origin_x = r.x;
        w.origin_y = r.y;
        w.width = r.width;
        w.height = r.height;
        w.extent_hint = {0, 0, r.width, r.height};
        return w;
    }

    void fill(T alpha, T red, T green, T blue) {
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                T* p = pixel(x, y);
                p[0] = alpha, p[1] = red, p[2] = green, p[3] = blue;
            }
        }
    }

    bool markers_intact() const {
        for (int y = 0; y < rect.height; ++y) {
            for (size_t i = size_t(rect.width) * 4; i < size_t(stride); ++i) {
                if (samples[size_t(y) * stride + i] != Marker()) return false;
            }
        }
        return true;
    }
};

// Alpha with the features a blur meets: flat opaque and transparent areas, hard and
// soft edges, noise, single pixels; random color.
template <typename T>
void FillRandom(TestWorld<T>& w, uint32_t seed) {
    std::mt19937 rng(seed);
    const double full = double(Depth<T>::kFull);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double cx = w.rect.x + unit(rng) * w.rect.width, cy = w.rect.y + unit(rng) * w.rect.height;
    double radius = (0.2 + 0.3 * unit(rng)) * std::min(w.rect.width, w.rect.height) + 2.0;
    for (int y = w.rect.y; y < w.rect.y + w.rect.height; ++y) {
        for (int x = w.rect.x; x < w.rect.x + w.rect.width; ++x) {
            double d = std::hypot(x - cx, y - cy) - radius;
            double a = d < -1.5 ? 1.0 : d > 1.5 ? 0.0 : 0.5 - d / 3.0;  // disc, soft edge
            if ((x / 7 + y / 5) % 11 == 0) a = unit(rng);               // noise patches
            if (unit(rng) < 0.01) a = 1.0 - a;                          // lone pixels
            T* p = w.pixel(x, y);
            if constexpr (std::is_floating_point_v<T>) {
                p[0] = T(a);
                if (unit(rng) < 0.01) p[0] = T(unit(rng) * 3.0 - 1.0);  // out of range
            } else {
                p[0] = T(std::lround(a * full));
            }
            for (int c = 1; c < 4; ++c) p[c] = T(std::floor(unit(rng) * full));
        }
    }
}

// Bit for bit, markers included; names the first pixel that differs.
template <typename T>
::testing::AssertionResult SamePixels(const TestWorld<T>& a, const TestWorld<T>& b) {
    if (a.samples.size() != b.samples.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < a.samples.size(); ++i) {
        if (std::memcmp(&a.samples[i], &b.samples[i], sizeof(T)) != 0) {
            size_t row = i / size_t(a.stride), col = (i % size_t(a.stride)) / 4;
            return ::testing::AssertionFailure()
                   << "pixel at layer (" << a.rect.x + int(col) << ", " << a.rect.y + int(row)
                   << ") sample " << i % 4 << ": " << +a.samples[i] << " vs " << +b.samples[i];
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace blur_test
