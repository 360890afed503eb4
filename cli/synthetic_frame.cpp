// A synthetic frame for timing: soft-edged colored ellipses over transparency,
// composited in float and stored at the frame's depth.
#include "cli/synthetic_frame.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "frame/pixel_convert.h"

namespace {

constexpr int kShapes = 48;
constexpr float kSoftness = 6.0f;  // pixels of edge ramp

// Centre and radii in pixels, the angle in radians, the color straight, not multiplied by alpha.
struct Ellipse {
    float cx, cy, rx, ry, angle;
    float red, green, blue;
};

// Straight-alpha "over" of one shape onto interleaved RGBA floats.
void Paint(std::vector<float>& rgba, int width, int height, const Ellipse& e) {
    // A circle of this radius holds the ellipse at any angle, edge ramp included, so only its
    // bounding box is visited.
    const float reach = std::max(e.rx, e.ry) + kSoftness;
    const int x0 = std::max(0, int(e.cx - reach)), x1 = std::min(width, int(e.cx + reach) + 1);
    const int y0 = std::max(0, int(e.cy - reach)), y1 = std::min(height, int(e.cy + reach) + 1);
    const float c = std::cos(e.angle), s = std::sin(e.angle);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float dx = x + 0.5f - e.cx, dy = y + 0.5f - e.cy;
            // The offset turned into the ellipse's own axes and divided by its radii, so the rim
            // lies at length 1.
            const float u = (c * dx + s * dy) / e.rx, v = (c * dy - s * dx) / e.ry;
            // Distance past the rim, roughly in pixels.
            const float past = (std::sqrt(u * u + v * v) - 1.0f) * std::min(e.rx, e.ry);
            // The ramp is centred on the rim: alpha is 1 from 3 pixels inside, 0.5 on the rim and
            // 0 from 3 pixels outside.
            const float a = std::clamp(0.5f - past / kSoftness, 0.0f, 1.0f);
            // Also keeps out above zero for the division below.
            if (a <= 0) continue;
            float* p = &rgba[(size_t(y) * width + x) * 4];
            const float under = p[3] * (1 - a), out = a + under;
            const float shape[3] = {e.red, e.green, e.blue};
            // Alpha 0.5 over 0.5 gives under 0.25 and out 0.75; red 1 over black becomes 0.5 /
            // 0.75, about 0.67.
            for (int ch = 0; ch < 3; ++ch) p[ch] = (shape[ch] * a + p[ch] * under) / out;
            p[3] = out;
        }
    }
}

}  // namespace

lumetra::Image SyntheticFrame(int width, int height, lumetra::Depth depth, uint32_t seed) {
    std::mt19937 random(seed);
    const auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    // The floor of 8 keeps the range of radii, from 4 up, valid for tiny frames; 1920x1080 gives
    // 180.
    const float reach = std::max(8.0f, std::min(width, height) / 6.0f);
    std::vector<float> rgba(size_t(width) * height * 4, 0.0f);
    for (int i = 0; i < kShapes; ++i) {
        // Braces evaluate their items left to right, so the random draws keep a fixed order.
        // Reordering them changes the frame a seed gives.
        const Ellipse e{uniform(0, width), uniform(0, height),   uniform(4, reach),
                        uniform(4, reach), uniform(0, 3.14159f), uniform(0, 1),
                        uniform(0, 1),     uniform(0, 1)};
        Paint(rgba, width, height, e);
    }
    lumetra::Image frame(width, height, depth);
    FileToHost(rgba.data(), SampleType::Float, 4, ChannelMap{}, false, frame);
    return frame;
}
