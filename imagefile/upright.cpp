// A picture shown turned, written upright where the format keeps no orientation.
#include "imagefile/upright.h"

#include <OpenImageIO/imagebufalgo.h>

#include <utility>

#include "common/listed.h"

namespace {

// Writers that store the Orientation tag, as OpenImageIO 2.4 reads it back.
constexpr const char* kKeepOrientation[] = {"openexr", "tiff", "jpeg", "dpx", "fits"};

constexpr int kUpright = 1;

int OrientationOf(const OIIO::ImageSpec& layout) {
    return layout.get_int_attribute("Orientation", kUpright);
}

}  // namespace

bool TurnsUpright(const OutputFormat& format, const OIIO::ImageSpec& layout) {
    const int orientation = OrientationOf(layout);
    return orientation > kUpright && orientation <= 8 && !Listed(format.name, kKeepOrientation);
}

OIIO::ImageSpec UprightLayout(const OIIO::ImageSpec& layout) {
    OIIO::ImageSpec upright = layout;
    // 5 to 8 turn by a quarter (or mirror across a diagonal).
    if (OrientationOf(layout) >= 5) {
        std::swap(upright.width, upright.height);
        std::swap(upright.full_width, upright.full_height);
    }
    upright.x = upright.y = upright.full_x = upright.full_y = 0;
    upright.erase_attribute("Orientation");
    return upright;
}

// Each orientation as Exif defines it, as ImageMagick and browsers turn it:
// OpenImageIO 2.4's reorient swaps 5 and 7 (it transposes where the picture is
// transverse, and the other way).
OIIO::ImageBuf TurnedUpright(const OIIO::ImageBuf& picture, int orientation) {
    namespace Algo = OIIO::ImageBufAlgo;
    switch (orientation) {
        case 2:
            return Algo::flop(picture);
        case 3:
            return Algo::rotate180(picture);
        case 4:
            return Algo::flip(picture);
        case 5:
            return Algo::transpose(picture);
        case 6:
            return Algo::rotate90(picture);
        case 7:
            return Algo::rotate180(Algo::transpose(picture));
        case 8:
            return Algo::rotate270(picture);
        default:
            return picture;
    }
}
