// Host images: zero-filled, rows 64-byte aligned, placed in layer coordinates.
#include <cstdlib>
#include <cstring>
#include <new>

#include "blur/pixel_memory.h"
#include "host/codes.h"
#include "lumetra/lumetra.h"

namespace lumetra {

namespace {
// Owns the memory behind a picture and describes it to the plug-in as an EffectWorld.
// AlignedMargin and RowBytes fix the layout, and the constructor, bytes_for and reshape all go
// through them, so size and offsets agree. One block holds the margin rows and the picture's rows,
// with first_ the offset of the picture's first pixel and row_bytes_ the stride. capacity_ keeps
// the block's size, so reshape can lay another picture over it without allocating.
constexpr int64_t kRowAlignment = 64;
// Far past any blur's reach, and small enough to keep the sizes in range.
constexpr int kMaxMargin = 1 << 16;
// The margin's columns on the left keep the image's rows aligned.
int AlignedMargin(int width, int height, int margin, int64_t bpp) {
    // Pixels per 64 bytes; at 4 bytes a pixel that is 16, so a margin of 20 becomes 32. The
    // constructor rules out a bpp of 0 before this divides by it.
    const int64_t step = kRowAlignment / bpp;
    return width > 0 && height > 0 ? int((margin + step - 1) / step * step) : 0;
}

int64_t RowBytes(int width, int margin, int64_t bpp) {
    // 100 pixels of 4 bytes without margin take 400 bytes, padded to 448.
    const int64_t bytes = (int64_t(width) + 2 * margin) * bpp;
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

}  // namespace

size_t Image::bytes_for(int width, int height, Depth depth, int margin) {
    const int64_t bpp = int64_t(BytesPerPixel(depth));
    const int m = AlignedMargin(width, height, margin, bpp);
    return size_t(RowBytes(width, m, bpp)) * (size_t(height) + 2 * size_t(m));
}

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

Image::Image(int width, int height, Depth depth, int margin)
    : width_(width), height_(height), depth_(depth) {
    const int64_t bpp = int64_t(BytesPerPixel(depth));
    if (width < 0 || height < 0 || margin < 0 || margin > kMaxMargin || bpp == 0) {
        throw Error("image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels and a margin of " + std::to_string(margin) + " is not possible");
    }
    margin_ = AlignedMargin(width, height, margin, bpp);
    row_bytes_ = RowBytes(width, margin_, bpp);
    // Skips the margin's rows, then its columns in the first picture row.
    first_ = margin_ * row_bytes_ + margin_ * bpp;
    const size_t total = bytes_for(width, height, depth, margin);
    // An empty image holds no memory, and world() then gives null data.
    if (total == 0) return;
    uint8_t* p = AllocatePixelMemory(total, Pages::kSmall);
    if (!p)
        throw Error("out of memory for an image of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels");
    std::memset(p, 0, total);
    data_.reset(p);
    capacity_ = total;
}

// The margin passed on is already rounded, and rounding it again changes nothing, so both layouts
// match and one memcpy carries picture and margin.
Image::Image(const Image& other) : Image(other.width_, other.height_, other.depth_, other.margin_) {
    x = other.x;
    y = other.y;
    if (data_) std::memcpy(data_.get(), other.data_.get(), allocated_bytes());
}

bool Image::reshape(int width, int height, Depth depth) {
    // Tested before any member changes, so a refusal leaves the image as it was.
    if (width < 1 || height < 1 || bytes_for(width, height, depth, 0) > capacity_) return false;
    width_ = width;
    height_ = height;
    depth_ = depth;
    margin_ = 0;
    row_bytes_ = RowBytes(width, 0, int64_t(BytesPerPixel(depth)));
    first_ = 0;
    return true;
}

Image& Image::operator=(const Image& other) {
    // The copy is complete before this image is touched, so running out of memory leaves it
    // intact.
    if (this != &other) *this = Image(other);
    return *this;
}

EffectWorld Image::world() {
    EffectWorld w{};
    w.data = data_ ? row(0) : nullptr;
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
