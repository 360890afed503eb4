// Host images: zero-filled, rows 64-byte aligned, placed in layer coordinates.
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/codes.h"
#include "lumetra/blur/pixel_memory.h"
#include "lumetra/lumetra.h"

namespace lumetra {

namespace {
constexpr int64_t kRowAlignment = 64;
}  // namespace

size_t BytesPerPixel(Depth depth) {
    size_t bytes = 0;
    WithPixelType(depth, [&]<typename Pixel>() { bytes = sizeof(Pixel); });
    return bytes;
}

uint32_t PixelFormatTag(Depth depth) {
    switch (depth) {
        case Depth::Eight:
            return PIXEL_FORMAT_8;
        case Depth::Sixteen:
            return PIXEL_FORMAT_16;
        case Depth::Float:
            return PIXEL_FORMAT_FLOAT;
    }
    return 0;
}

void Image::FreeAligned::operator()(uint8_t* p) const { std::free(p); }

Image::Image(int width, int height, Depth depth) : width_(width), height_(height), depth_(depth) {
    if (width < 0 || height < 0 || BytesPerPixel(depth) == 0) {
        throw Error("image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is not possible");
    }
    int64_t bytes = int64_t(width) * int64_t(BytesPerPixel(depth));
    row_bytes_ = (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    size_t total = size_t(row_bytes_) * size_t(height);
    if (total == 0) return;
    uint8_t* p = AllocatePixelMemory(total, Pages::kSmall);
    if (!p)
        throw Error("out of memory for an image of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels");
    std::memset(p, 0, total);
    data_.reset(p);
}

Image::Image(const Image& other) : Image(other.width_, other.height_, other.depth_) {
    x = other.x;
    y = other.y;
    if (data_) std::memcpy(data_.get(), other.data_.get(), size_t(row_bytes_) * size_t(height_));
}

Image& Image::operator=(const Image& other) {
    if (this != &other) *this = Image(other);
    return *this;
}

EffectWorld Image::world() {
    EffectWorld w{};
    w.data = data_.get();
    w.row_bytes = row_bytes_;
    w.pixel_format = PixelFormatTag(depth_);
    w.origin_x = x;
    w.origin_y = y;
    w.width = width_;
    w.height = height_;
    w.extent_hint = {0, 0, width_, height_};
    return w;
}

}  // namespace lumetra
