// Writes the sample the demo and the tests render: straight-alpha RGBA with a
// matte of soft and hard edges, thin strokes, holes and dots (what a choke eats
// and a spread fills), over color that runs on under the transparent parts, so a
// spread reveals real color rather than black.
//
//   cmake --build BUILD --target make_sample && BUILD/cli/make_sample tests/data/sample.png
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 320;
constexpr const char* kFont = "DejaVuSans-Bold";

// Coverage of a shape whose signed distance (negative inside) is d, over an
// edge ramp `soft` pixels wide.
float Coverage(float d, float soft) { return std::clamp(0.5f - d / soft, 0.0f, 1.0f); }

float Circle(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}

float Box(float x, float y, float cx, float cy, float hw, float hh, float round) {
    const float qx = std::fabs(x - cx) - hw + round, qy = std::fabs(y - cy) - hh + round;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) -
           round;
}

// Distance to the segment from (ax, ay) to (bx, by), less half the stroke width.
float Stroke(float x, float y, float ax, float ay, float bx, float by, float width) {
    const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - t * dx, py - t * dy) - width / 2;
}

float Matte(float x, float y) {
    float a = Coverage(Circle(x, y, 120, 120, 82), 16);  // feathered disc
    // Rounded card with a round hole, hard edged.
    const float card = std::max(Box(x, y, 350, 110, 100, 70, 18), -Circle(x, y, 330, 105, 26));
    a = std::max(a, Coverage(card, 1.5f));
    // Strokes 1, 2, 4 and 8 pixels wide: a choke of a few pixels removes the thin ones.
    const float widths[] = {1, 2, 4, 8};
    for (int i = 0; i < 4; ++i) {
        const float y0 = 215 + 14 * i;
        a = std::max(a, Coverage(Stroke(x, y, 30, y0, 230, y0 + 20, widths[i]), 2));
    }
    // Dots 6 pixels across, 11 apart: a spread merges them into one patch.
    if (x > 270 && x < 610 && y > 205 && y < 300) {
        const float cx = 275 + 11 * std::round((x - 275) / 11);
        const float cy = 210 + 11 * std::round((y - 210) / 11);
        a = std::max(a, Coverage(Circle(x, y, cx, cy, 3), 2));
    }
    return a;
}

// Hue across, light to deep down, with a fine grid and a ring pattern for detail.
void Color(float x, float y, float rgb[3]) {
    const float hue = x / kWidth * 6.0f, value = 1.0f - 0.55f * y / kHeight;
    for (int c = 0; c < 3; ++c) {
        const float k = std::fmod(hue + 4.0f - 2.0f * c + 6.0f, 6.0f);
        rgb[c] = value * (1.0f - 0.8f * std::clamp(std::min(k, 4.0f - k), 0.0f, 1.0f));
    }
    const bool grid = std::fmod(x, 32.0f) < 1.0f || std::fmod(y, 32.0f) < 1.0f;
    const float ring = 0.5f + 0.5f * std::cos(std::hypot(x - 120, y - 120) * 0.35f);
    for (int c = 0; c < 3; ++c) {
        rgb[c] = grid ? 0.08f : rgb[c] * (0.75f + 0.25f * ring);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUT.png\n");
        return 2;
    }
    OIIO::ImageBuf text(OIIO::ImageSpec(kWidth, kHeight, 1, OIIO::TypeDesc::FLOAT));
    OIIO::ImageBufAlgo::zero(text);
    if (!OIIO::ImageBufAlgo::render_text(text, 472, 128, "MATTE", 40, kFont, 1.0f)) {
        std::fprintf(stderr, "make_sample: %s\n", text.geterror().c_str());
        return 1;
    }

    OIIO::ImageSpec layout(kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
    layout.attribute("oiio:UnassociatedAlpha", 1);
    layout.attribute("ImageDescription", "Mattrim sample: soft and hard matte edges over color");
    OIIO::ImageBuf sample(layout);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            float px[4];
            Color(x + 0.5f, y + 0.5f, px);
            px[3] = std::max(Matte(x + 0.5f, y + 0.5f), text.getchannel(x, y, 0, 0));
            sample.setpixel(x, y, px);
        }
    }
    if (!sample.write(argv[1])) {
        std::fprintf(stderr, "make_sample: %s\n", sample.geterror().c_str());
        return 1;
    }
    return 0;
}
