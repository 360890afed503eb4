// Area filter. In units of 1/num of a layer pixel, layer pixel j spans
// [j*num, (j+1)*num) and proxy pixel i spans [i*den, (i+1)*den), so every weight
// is an exact integer overlap.
#include "lumetra/frames/proxy.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/types.h"
#include "lumetra/parallel.h"

namespace lumetra {

namespace {

struct Tap {
    int source;
    double weight;
};

using AxisTaps = std::vector<std::vector<Tap>>;

AxisTaps TapsFor(int source_size, int proxy_size, Fraction f) {
    AxisTaps taps;
    taps.resize(size_t(proxy_size));
    int64_t num = f.num, den = f.den;
    for (int i = 0; i < proxy_size; ++i) {
        int64_t lo = i * den, hi = (i + 1) * den;
        int64_t first = lo / num, last = std::min<int64_t>((hi + num - 1) / num, source_size);
        for (int64_t j = first; j < last; ++j) {
            int64_t overlap = std::min(hi, (j + 1) * num) - std::max(lo, j * num);
            if (overlap > 0) taps[size_t(i)].push_back({int(j), double(overlap)});
        }
    }
    return taps;
}

template <typename Pixel>
struct ProxyTraits;
template <>
struct ProxyTraits<Pixel8> {
    using Channel = uint8_t;
    static constexpr double full = kFull8;
};
template <>
struct ProxyTraits<Pixel16> {
    using Channel = uint16_t;
    static constexpr double full = kFull16;
};
template <>
struct ProxyTraits<PixelFloat> {
    using Channel = float;
    static constexpr double full = kFullFloat;
};

template <typename Channel>
Channel Store(double v, double full) {
    if constexpr (std::is_floating_point_v<Channel>) {
        return Channel(v);
    } else {
        return Channel(std::clamp(std::floor(v + 0.5), 0.0, full));
    }
}

template <typename Pixel>
struct ShrinkJob {
    const Image* layer;
    Image* proxy;
    const AxisTaps* taps_x;
    const AxisTaps* taps_y;
};

template <typename Pixel>
void ShrinkRows(void* context, int64_t begin, int64_t end) {
    using Traits = ProxyTraits<Pixel>;
    using Channel = typename Traits::Channel;
    auto& job = *static_cast<ShrinkJob<Pixel>*>(context);
    for (int64_t y = begin; y < end; ++y) {
        Pixel* out = job.proxy->template pixels<Pixel>(int(y));
        for (size_t x = 0; x < job.taps_x->size(); ++x) {
            double w_sum = 0, a = 0, pr = 0, pg = 0, pb = 0, r = 0, g = 0, b = 0;
            for (const Tap& ty : (*job.taps_y)[size_t(y)]) {
                const Pixel* row = job.layer->template pixels<Pixel>(ty.source);
                for (const Tap& tx : (*job.taps_x)[x]) {
                    const Pixel& p = row[tx.source];
                    double w = ty.weight * tx.weight;
                    double wa = w * p.alpha;
                    w_sum += w;
                    a += wa;
                    pr += wa * p.red;
                    pg += wa * p.green;
                    pb += wa * p.blue;
                    r += w * p.red;
                    g += w * p.green;
                    b += w * p.blue;
                }
            }
            Pixel& o = out[x];
            o.alpha = Store<Channel>(a / w_sum, Traits::full);
            bool weighted = a > 0;
            o.red = Store<Channel>(weighted ? pr / a : r / w_sum, Traits::full);
            o.green = Store<Channel>(weighted ? pg / a : g / w_sum, Traits::full);
            o.blue = Store<Channel>(weighted ? pb / a : b / w_sum, Traits::full);
        }
    }
}

template <typename Pixel>
void Shrink(const Image& layer, Image& proxy, const AxisTaps& tx, const AxisTaps& ty, int threads) {
    ShrinkJob<Pixel> job{&layer, &proxy, &tx, &ty};
    ParallelFor(proxy.height(), 4, threads, ShrinkRows<Pixel>, &job);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

int ProxySize(int size, Fraction f) {
    return int((int64_t(size) * f.num + f.den - 1) / int64_t(f.den));
}

IntRect ProxyBounds(const Image& layer, Fraction fx, Fraction fy) {
    int x = int(FloorDiv(int64_t(layer.x) * fx.num, fx.den));
    int y = int(FloorDiv(int64_t(layer.y) * fy.num, fy.den));
    return {x, y, x + ProxySize(layer.width(), fx), y + ProxySize(layer.height(), fy)};
}

Image ShrinkLayer(const Image& layer, Fraction fx, Fraction fy, int threads) {
    IntRect at = ProxyBounds(layer, fx, fy);
    Image proxy(at.right - at.left, at.bottom - at.top, layer.depth());
    proxy.x = at.left;
    proxy.y = at.top;
    AxisTaps tx = TapsFor(layer.width(), proxy.width(), fx);
    AxisTaps ty = TapsFor(layer.height(), proxy.height(), fy);
    switch (layer.depth()) {
        case Depth::Eight:
            Shrink<Pixel8>(layer, proxy, tx, ty, threads);
            break;
        case Depth::Sixteen:
            Shrink<Pixel16>(layer, proxy, tx, ty, threads);
            break;
        case Depth::Float:
            Shrink<PixelFloat>(layer, proxy, tx, ty, threads);
            break;
    }
    return proxy;
}

}  // namespace lumetra
