// Frames of the minimal host and the test frame it renders.
#include "tests/windows/host_frame.h"

namespace {

// Builds frames as flat byte vectors and draws the test picture into them. MakeTestFrame gets a
// zeroed frame from MakeFrame and picks the pixel type from its format tag; FillTestFrame then
// scales the 0..1 values of TestPixel to the channel's range. WorldOf copies no pixels, so a world
// is good only while its frame's bytes are neither freed nor resized.
double Clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

double Distance(double a, double b) { return a > b ? a - b : b - a; }

// Channel values in 0..1: alpha a rectangle with ramps, less a small square hole.
void TestPixel(int x, int y, int width, int height, double (&v)[4]) {
    // The middle of the pixel indices: 11.5 for a width of 24.
    const double cx = (width - 1) * 0.5;
    const double cy = (height - 1) * 0.5;
    const double dx = Distance(x, cx) / (width * 0.4);
    const double dy = Distance(y, cy) / (height * 0.35);
    // The larger distance wins, which makes the contour d = 1 a rectangle of 0.8 by 0.7 of the
    // frame.
    const double d = dx > dy ? dx : dy;
    // The comparison is strict: at 24 by 16 the centre is (13.5, 7.5), so the hole is columns 13
    // and 14 in rows 7 and 8.
    const bool hole = Distance(x, cx + 2) < 1.5 && Distance(y, cy) < 1.5;
    // Full up to d = 2/3, then down to 0 at d = 1; d = 0.8 gives about 0.6.
    v[0] = hole ? 0.0 : Clamp01((1.0 - d) * 3.0);
    v[1] = Clamp01(x / double(width));
    v[2] = Clamp01(y / double(height));
    // Remainders 0..16 give steps of 1/16 that doubles hold exactly; pixel (1, 1) has 20 % 17 = 3,
    // so 0.1875.
    v[3] = double((x * 7 + y * 13) % 17) / 16.0;
}

template <typename Pixel>
void FillTestFrame(Frame& frame) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    constexpr double full = PixelTraits<Pixel>::kFull;
    const EffectWorld world = WorldOf(frame);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            double v[4];
            TestPixel(x, y, frame.width, frame.height, v);
            Channel c[4];
            for (int i = 0; i < 4; ++i) c[i] = ToChannel<Channel>(v[i] * full, full);
            *PixelAt<Pixel>(&world, x, y) = {c[0], c[1], c[2], c[3]};
        }
    }
}

}  // namespace

uint32_t FormatOf(FrameDepth depth) {
    switch (depth) {
        case FrameDepth::Eight:
            return PixelTraits<Pixel8>::kFormat;
        case FrameDepth::Sixteen:
            return PixelTraits<Pixel16>::kFormat;
        case FrameDepth::Float:
            return PixelTraits<PixelFloat>::kFormat;
    }
    return 0;
}

int Frame::BytesPerPixel() const {
    int bytes = 0;
    // The size comes from the pixel type itself, so it cannot drift from the layout that PixelAt
    // uses.
    WithPixelType(FormatOf(depth), [&]<typename Pixel>() { bytes = int(sizeof(Pixel)); });
    return bytes;
}

Frame MakeFrame(FrameDepth depth, int width, int height, int origin_x, int origin_y) {
    Frame frame;
    frame.depth = depth;
    frame.width = width;
    frame.height = height;
    frame.origin_x = origin_x;
    frame.origin_y = origin_y;
    // Depth and width must be set by now, since RowBytes() is worked out from them.
    frame.bytes.assign(size_t(frame.RowBytes()) * height, 0);
    return frame;
}

EffectWorld WorldOf(Frame& frame) {
    EffectWorld world{};
    world.data = frame.bytes.data();
    world.row_bytes = frame.RowBytes();
    world.pixel_format = FormatOf(frame.depth);
    world.origin_x = frame.origin_x;
    world.origin_y = frame.origin_y;
    world.width = frame.width;
    world.height = frame.height;
    world.extent_hint = {0, 0, frame.width, frame.height};
    return world;
}

Frame MakeTestFrame(FrameDepth depth, int width, int height) {
    Frame frame = MakeFrame(depth, width, height);
    WithPixelType(WorldOf(frame).pixel_format,
                  [&]<typename Pixel>() { FillTestFrame<Pixel>(frame); });
    return frame;
}
