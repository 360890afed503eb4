// Proxy renders: the layer shrunk by the downsample factors with an area filter.
#pragma once

#include "lumetra/lumetra.h"

namespace lumetra {

// The layer shrunk to ProxySize in each direction. Each proxy pixel is the
// area-weighted mean of the layer pixels it covers, over the part that lies in
// the layer; colors are weighted by alpha (they are straight), and where the
// covered alpha is all 0 they are plain means. 8 and 16 bits round half up.
Image ShrinkLayer(const Image& layer, RationalScale fx, RationalScale fy, int threads);

}  // namespace lumetra
