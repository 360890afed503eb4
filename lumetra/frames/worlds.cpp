// World views into host images and the table of worlds handed out in a frame.
#include "frames/worlds.h"

#include "host/rect.h"

namespace lumetra {

// Describes parts of an image as worlds that point into its pixels, and recognises those worlds
// when they come back. AddWorld stores a copy with its write permission, and FindWorld later
// matches by field values, so callers can work from the stored copy.
IntRect WithMargin(const Image& image) {
    return Grown(image.bounds(), image.margin(), image.margin());
}

EffectWorld ViewOf(const Image& image, IntRect rect) {
    EffectWorld w{};
    const bool empty = IsEmpty(rect);
    // An empty rect points at row 0 and gets zero size, so its position never enters the address.
    // The const_cast loses the read-only mark, which KnownWorld::writable carries instead.
    w.data = const_cast<uint8_t*>(empty ? image.row(0)
                                        : image.row(rect.top - image.y) +
                                              size_t(rect.left - image.x) *
                                                  BytesPerPixel(image.depth()));
    w.row_bytes = image.row_bytes();
    w.pixel_format = PixelFormatTag(image.depth());
    w.origin_x = rect.left;
    w.origin_y = rect.top;
    w.width = empty ? 0 : int32_t(Width(rect));
    w.height = empty ? 0 : int32_t(Height(rect));
    w.extent_hint = {0, 0, w.width, w.height};
    return w;
}

const KnownWorld& AddWorld(WorldTable& table, const EffectWorld& world, bool writable) {
    return table.emplace_back(KnownWorld{world, writable});
}

const KnownWorld* FindWorld(const WorldTable& table, const EffectWorld* world) {
    if (!world) return nullptr;
    for (const KnownWorld& k : table) {
        const EffectWorld& w = k.world;
        // The address of the world and its extent_hint are not compared. If entries are equal, the
        // earliest one wins, along with its writable flag.
        if (w.data == world->data && w.row_bytes == world->row_bytes &&
            w.pixel_format == world->pixel_format && w.origin_x == world->origin_x &&
            w.origin_y == world->origin_y && w.width == world->width && w.height == world->height) {
            return &k;
        }
    }
    return nullptr;
}

}  // namespace lumetra
