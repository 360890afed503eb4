// frei0r's RGBA8888 frames to the host's 8-bit alpha-first worlds and back.
#include "frei0r/frame_convert.h"

#include <cstddef>

#include "host/types.h"

namespace {

// RGBA8888 is a byte order (red first in memory), whatever the machine's endianness.
struct Rgba8 {
    uint8_t red, green, blue, alpha;
};
static_assert(sizeof(Rgba8) == 4);

}  // namespace

void RgbaToWorld(const uint32_t* frame, lumetra::Image& world) {
    const auto* src = reinterpret_cast<const Rgba8*>(frame);
    for (int y = 0; y < world.height(); ++y) {
        Pixel8* row = world.pixels<Pixel8>(y);
        const Rgba8* in = src + size_t(y) * size_t(world.width());
        for (int x = 0; x < world.width(); ++x) {
            row[x] = {in[x].alpha, in[x].red, in[x].green, in[x].blue};
        }
    }
}

void WorldToRgba(const lumetra::Image& world, uint32_t* frame) {
    auto* dst = reinterpret_cast<Rgba8*>(frame);
    for (int y = 0; y < world.height(); ++y) {
        const Pixel8* row = world.pixels<Pixel8>(y);
        Rgba8* out = dst + size_t(y) * size_t(world.width());
        for (int x = 0; x < world.width(); ++x) {
            out[x] = {row[x].red, row[x].green, row[x].blue, row[x].alpha};
        }
    }
}
