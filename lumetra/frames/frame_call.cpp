// The frame in progress: the images it reuses and the worlds it hands out.
#include "frames/frame_call.h"

namespace lumetra {

Image TakeSpare(std::vector<Image>* spare, int width, int height, Depth depth) {
    if (spare) {
        // The same size, else the smallest that holds it: the next render's reach
        // differs with its settings, and fresh pages cost more than the copy itself.
        const size_t bytes = Image::bytes_for(width, height, depth, 0);
        auto best = spare->end();
        for (auto it = spare->begin(); it != spare->end(); ++it) {
            if (it->width() == width && it->height() == height && it->depth() == depth) {
                best = it;
                break;
            }
            if (it->allocated_bytes() >= bytes &&
                (best == spare->end() || it->allocated_bytes() < best->allocated_bytes())) {
                best = it;
            }
        }
        if (best != spare->end()) {
            Image image = std::move(*best);
            spare->erase(best);
            image.reshape(width, height, depth);
            return image;
        }
    }
    return Image(width, height, depth);
}

EffectWorld* HandOut(FrameCall& frame, const EffectWorld& world, bool writable) {
    AddWorld(frame.worlds, world, writable);
    return &frame.handed.emplace_back(world);
}

}  // namespace lumetra
