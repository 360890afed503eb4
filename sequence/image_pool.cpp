// Host images kept between the frames of a sequence.
#include "sequence/image_pool.h"

#include <algorithm>

namespace {
// An image's margin is rounded up to keep its rows aligned: one that much wider fits.
constexpr int kMarginSlack = 16;
}  // namespace

int64_t ImageBytes(const lumetra::Image& image) { return int64_t(image.allocated_bytes()); }

lumetra::Image TakeImage(ImagePool& pool, int width, int height, lumetra::Depth depth, int leave,
                         int margin) {
    {
        // The lock covers only the search and the removal; a new image is allocated after this
        // block, so other threads do not wait for it.
        std::lock_guard lock(pool.mutex);
        const auto fits = [&](const lumetra::Image& image) {
            return image.width() == width && image.height() == height && image.depth() == depth &&
                   image.margin() >= margin && image.margin() <= margin + kMarginSlack;
        };
        const auto it = std::find_if(pool.idle.begin(), pool.idle.end(), fits);
        // A count above `leave` also proves that `it` points at an image. With `leave` 1 and a
        // single fit, 1 > 1 fails and the caller gets a new image.
        if (std::count_if(pool.idle.begin(), pool.idle.end(), fits) > leave) {
            lumetra::Image image = std::move(*it);
            pool.idle.erase(it);
            pool.idle_bytes -= ImageBytes(image);
            return image;
        }
    }
    return lumetra::Image(width, height, depth, margin);
}

void KeepImage(ImagePool& pool, lumetra::Image image) {
    const int64_t bytes = ImageBytes(image);
    // Declared before the lock, so destroyed after it.
    std::vector<lumetra::Image> given_up;  // freed outside the lock
    std::lock_guard lock(pool.mutex);
    // An image larger than the whole pool must leave here: the loop below would empty `idle` and
    // still call front(). Any other fits at the latest when nothing is idle.
    if (bytes == 0 || bytes > pool.most_bytes) return;
    while (pool.idle_bytes + bytes > pool.most_bytes) {
        pool.idle_bytes -= ImageBytes(pool.idle.front());
        given_up.push_back(std::move(pool.idle.front()));
        pool.idle.erase(pool.idle.begin());
    }
    pool.idle.push_back(std::move(image));
    pool.idle_bytes += bytes;
}
