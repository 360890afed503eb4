// Area filter. In units of 1/num of a layer pixel, layer pixel j spans
// [j*num, (j+1)*num) and proxy pixel i spans [i*den, (i+1)*den), so every weight
// is an exact integer overlap.
#include <algorithm>
#include <cmath>
#include <vector>

#include "host/types.h"
#include "lumetra/floor_div.h"
#include "lumetra/lumetra.h"
#include "lumetra/parallel.h"

namespace lumetra {

namespace {

// Shrinks a layer to its proxy with an area filter and works out where that proxy lies.
// ShrinkLayer sizes and places the output first, then builds one tap list per axis, which the
// threads filling the rows share read-only. A source pixel's weight is its row tap times its
// column tap, and dividing by the summed weight normalises the result.
struct Tap {
    int source;
    double weight;
};

using AxisTaps = std::vector<std::vector<Tap>>;

AxisTaps TapsFor(int source_size, int proxy_size, RationalScale f) {
    AxisTaps taps;
    taps.resize(size_t(proxy_size));
    int64_t num = f.num, den = f.den;
    for (int i = 0; i < proxy_size; ++i) {
        int64_t lo = i * den, hi = (i + 1) * den;
        // At 2/3 a 4-pixel side gives 3 proxy pixels. Pixel 1 spans [3, 6) and takes source 1 with
        // weight 1 and source 2 with weight 2. Pixel 2 spans [6, 9), but the source ends at 8, so
        // the clip leaves it source 3 alone with weight 2.
        int64_t first = lo / num, last = std::min<int64_t>((hi + num - 1) / num, source_size);
        for (int64_t j = first; j < last; ++j) {
            int64_t overlap = std::min(hi, (j + 1) * num) - std::max(lo, j * num);
            if (overlap > 0) taps[size_t(i)].push_back({int(j), double(overlap)});
        }
    }
    return taps;
}

template <typename Channel>
Channel Store(double v, double full) {
    if constexpr (std::is_floating_point_v<Channel>) {
        return Channel(v);
    } else {
        // Halves go up, so 127.5 becomes 128; the clamp comes before the narrowing cast. Float
        // channels skip both.
        return Channel(std::clamp(std::floor(v + 0.5), 0.0, full));
    }
}

// A sample as the host counts it: 16-bit values above full are full, as the blur
// reads them, so they are clamped before they are averaged with their neighbours.
template <typename Channel>
double Load(Channel v, double full) {
    if constexpr (std::is_floating_point_v<Channel>) {
        return v;
    } else {
        return std::min(double(v), full);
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
    using Channel = typename PixelTraits<Pixel>::Channel;
    constexpr double full = PixelTraits<Pixel>::kFull;
    auto& job = *static_cast<ShrinkJob<Pixel>*>(context);
    for (int64_t y = begin; y < end; ++y) {
        Pixel* out = job.proxy->template pixels<Pixel>(int(y));
        for (size_t x = 0; x < job.taps_x->size(); ++x) {
            double w_sum = 0, a = 0, pr = 0, pg = 0, pb = 0, r = 0, g = 0, b = 0;
            for (const Tap& ty : (*job.taps_y)[size_t(y)]) {
                const Pixel* row = job.layer->template pixels<Pixel>(ty.source);
                for (const Tap& tx : (*job.taps_x)[x]) {
                    const Pixel& p = row[tx.source];
                    const double red = Load(p.red, full);
                    const double green = Load(p.green, full);
                    const double blue = Load(p.blue, full);
                    double w = ty.weight * tx.weight;
                    // Weighting by alpha keeps hidden colour out: red 200 at full alpha beside red
                    // 0 at alpha 0, with equal overlap, gives 200 and not 100.
                    double wa = w * Load(p.alpha, full);
                    w_sum += w;
                    a += wa;
                    pr += wa * red;
                    pg += wa * green;
                    pb += wa * blue;
                    r += w * red;
                    g += w * green;
                    b += w * blue;
                }
            }
            Pixel& o = out[x];
            o.alpha = Store<Channel>(a / w_sum, full);
            // Without alpha, pr / a would divide by zero, so the plain sums supply the colour.
            bool weighted = a > 0;
            o.red = Store<Channel>(weighted ? pr / a : r / w_sum, full);
            o.green = Store<Channel>(weighted ? pg / a : g / w_sum, full);
            o.blue = Store<Channel>(weighted ? pb / a : b / w_sum, full);
        }
    }
}

template <typename Pixel>
void Shrink(const Image& layer, Image& proxy, const AxisTaps& tx, const AxisTaps& ty, int threads) {
    // The job may live on this stack because ParallelFor returns only when every chunk is done.
    // Chunks cover separate output rows, so no lock is needed.
    ShrinkJob<Pixel> job{&layer, &proxy, &tx, &ty};
    ParallelFor(proxy.height(), 4, threads, ShrinkRows<Pixel>, &job);
}

// ceil(side x num / den), in 64 bits.
int64_t ScaledUp(int64_t side, RationalScale f) {
    return (side * f.num + f.den - 1) / int64_t(f.den);
}

}  // namespace

int32_t ProxyStart(int32_t start, RationalScale f) {
    // At 1/2 a start of -3 becomes -2, where truncating division would give -1.
    return int32_t(FloorDiv(int64_t(start) * f.num, f.den));
}

int32_t ProxySize(int32_t size, RationalScale f) { return int32_t(ScaledUp(size, f)); }

IntRect ProxyRect(const IntRect& rect, RationalScale fx, RationalScale fy) {
    const int64_t x = ProxyStart(rect.left, fx), y = ProxyStart(rect.top, fy);
    // The far edges are start plus scaled side, so the size does not depend on position: left 1,
    // width 2 at 1/2 gives [0, 1), though scaling the edge at 3 would round up to 2.
    return SaturatedRect(x, y, x + ScaledUp(Width(rect), fx), y + ScaledUp(Height(rect), fy));
}

IntRect ProxyBounds(const Image& layer, RationalScale fx, RationalScale fy) {
    return ProxyRect(layer.bounds(), fx, fy);
}

Image ShrinkLayer(const Image& layer, RationalScale fx, RationalScale fy, int threads) {
    const IntRect at = ProxyBounds(layer, fx, fy);
    Image proxy(int(Width(at)), int(Height(at)), layer.depth());
    proxy.x = at.left;
    proxy.y = at.top;
    AxisTaps tx = TapsFor(layer.width(), proxy.width(), fx);
    AxisTaps ty = TapsFor(layer.height(), proxy.height(), fy);
    WithPixelType(layer.depth(),
                  [&]<typename Pixel>() { Shrink<Pixel>(layer, proxy, tx, ty, threads); });
    return proxy;
}

}  // namespace lumetra
