// The frame in progress: the images it reuses and the worlds it hands out.
#include "frames/frame_call.h"

namespace lumetra {

Image TakeSpare(std::vector<Image>* spare, int width, int height, Depth depth) {
    if (spare) {
        for (auto it = spare->begin(); it != spare->end(); ++it) {
            if (it->width() == width && it->height() == height && it->depth() == depth) {
                Image image = std::move(*it);
                spare->erase(it);
                return image;
            }
        }
    }
    return Image(width, height, depth);
}

EffectWorld* HandOut(FrameCall& frame, const EffectWorld& world, bool writable) {
    AddWorld(frame.worlds, world, writable);
    return &frame.handed.emplace_back(world);
}

}  // namespace lumetra
