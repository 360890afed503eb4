// Previews rendered as proxies of the whole picture.
#include "frei0r/preview.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/types.h"

namespace {

// Previews reach 1/16 of the picture (Kdenlive offers down to 1/4); beyond that the
// enlarged picture would cost more than it tells.
constexpr int kMaxPreviewFactor = 16;

// Beyond any picture an editor makes, and small enough that the enlarged picture's
// size stays in 32 bits.
constexpr double kMaxPictureWidth = 1 << 16;

// Twice an 8K frame: past that the enlarged picture is no preview's (256 MiB).
constexpr int64_t kMaxPicturePixels = int64_t(1) << 26;

int PictureHeight(const lumetra::Image& frame, int picture_width) {
    return int(std::lround(double(frame.height()) * picture_width / frame.width()));
}

// Which frame pixel each picture pixel repeats, along one axis.
std::vector<int> NearestSources(int frame_size, int picture_size) {
    std::vector<int> sources(static_cast<size_t>(picture_size));
    for (int i = 0; i < picture_size; ++i) {
        sources[size_t(i)] = int(int64_t(i) * frame_size / picture_size);
    }
    return sources;
}

}  // namespace

int PictureWidthFromFrei0r(double value) {
    if (!std::isfinite(value) || value < 1 || value > kMaxPictureWidth) return 0;
    return int(std::lround(value));
}

bool IsPreview(const lumetra::Image& frame, int picture_width) {
    return picture_width > frame.width() &&
           int64_t(picture_width) <= int64_t(kMaxPreviewFactor) * frame.width() &&
           int64_t(picture_width) * PictureHeight(frame, picture_width) <= kMaxPicturePixels;
}

void EnlargeToPicture(const lumetra::Image& frame, int picture_width, lumetra::Image& picture,
                      lumetra::RenderOptions& options) {
    const int picture_height = PictureHeight(frame, picture_width);
    if (picture.width() != picture_width || picture.height() != picture_height) {
        picture = lumetra::Image(picture_width, picture_height, lumetra::Depth::Eight);
    }
    const std::vector<int> xs = NearestSources(frame.width(), picture_width);
    const std::vector<int> ys = NearestSources(frame.height(), picture_height);
    for (int y = 0; y < picture_height; ++y) {
        const Pixel8* in = frame.pixels<Pixel8>(ys[size_t(y)]);
        Pixel8* out = picture.pixels<Pixel8>(y);
        for (int x = 0; x < picture_width; ++x) out[x] = in[xs[size_t(x)]];
    }
    // The proxy of the picture is then exactly the frame's size.
    options.downsample_x = {frame.width(), uint32_t(picture_width)};
    options.downsample_y = {frame.height(), uint32_t(picture_height)};
}
