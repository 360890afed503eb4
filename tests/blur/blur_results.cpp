// blur-results FILE: the engine's results on a fixed table of worlds, every depth,
// radii from the identity to long boxes, in place and not, worlds wide enough for
// whole chunks and alpha out of range among them; a line for each, its label and a
// 64-bit FNV-1a digest of every byte of dst, so that builds for different
// processors can be compared line by line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <type_traits>

#include "lumetra/blur/blur.h"
#include "tests/blur/test_worlds.h"

namespace {

using blur_test::FillRandom;
using blur_test::Rect;
using blur_test::TestWorld;

struct Placement {
    const char* name;
    Rect src, dst;
};

const Placement kPlacements[] = {
    {"same rectangle", {0, 0, 300, 131}, {0, 0, 300, 131}},
    {"dst inside src", {-40, -20, 380, 170}, {-3, 5, 260, 101}},
    {"src beside dst", {0, 0, 90, 60}, {93, 4, 70, 50}},
    {"wide, odd origin", {-7, 3, 517, 77}, {-7, 3, 517, 77}},
};

const float kRadii[][2] = {{0, 0},        {0.75f, 0.75f}, {2.5f, 2.5f}, {5.25f, 5.25f},
                           {10.5f, 0.0f}, {0.0f, 50.0f},  {50, 50},     {3.3f, 17.8f}};

// A few alphas the depth cannot hold: above full at 16 bits; non-finite, negative
// zero and huge in float.
template <typename T>
void PutAlphaOutOfRange(TestWorld<T>& w, uint32_t seed) {
    std::mt19937 rng(seed);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), -0.0f, 3e38f, -1e38f};
    for (int y = w.rect.y; y < w.rect.y + w.rect.height; ++y) {
        for (int x = w.rect.x; x < w.rect.x + w.rect.width; ++x) {
            if (rng() % 97 != 0) continue;
            if constexpr (std::is_same_v<T, uint16_t>) w.pixel(x, y)[0] = T(32769 + rng() % 30000);
            if constexpr (std::is_same_v<T, float>) w.pixel(x, y)[0] = specials[rng() % 5];
        }
    }
}

template <typename T>
void Add(std::ofstream& out, const std::string& label, const TestWorld<T>& w) {
    uint64_t digest = 0xcbf29ce484222325u;
    const auto* bytes = reinterpret_cast<const uint8_t*>(w.samples.data());
    for (size_t i = 0; i < w.samples.size() * sizeof(T); ++i) {
        digest = (digest ^ bytes[i]) * 0x100000001b3u;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    out << label << ": " << hex << '\n';
}

template <typename T>
bool Write(std::ofstream& out) {
    uint32_t seed = 1;
    for (const Placement& p : kPlacements) {
        for (const auto& r : kRadii) {
            TestWorld<T> src(p.src), dst(p.dst);
            FillRandom(src, seed++);
            PutAlphaOutOfRange(src, seed++);
            EffectWorld s = src.world(), d = dst.world();
            const std::string label = std::to_string(sizeof(T)) + " bytes, " + p.name + ", radii " +
                                      std::to_string(r[0]) + " " + std::to_string(r[1]);
            if (lumetra::BlurAlpha(&s, r[0], r[1], &d, 0) != 0) return false;
            Add(out, label, dst);
            if (lumetra::BlurAlpha(&s, r[0], r[1], &s, 0) != 0) return false;
            Add(out, label + " in place", src);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: blur-results FILE\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::trunc);
    const bool ok = Write<uint8_t>(out) && Write<uint16_t>(out) && Write<float>(out);
    out.close();
    if (!ok || !out) {
        std::fprintf(stderr, "blur-results: %s\n", ok ? "cannot write the file" : "a blur failed");
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
