// Host images as 8-bit PNG in memory, for the page.
#include "cli/preview_png.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <vector>

#include "cli/errors.h"
#include "cli/pixel_convert.h"

// Converts a host image to 8-bit RGBA samples through HostToFile and has OpenImageIO encode them
// into a memory buffer, whose bytes are returned. A step that fails ends in a Failure.
std::string EncodePng8(const lumetra::Image& image) {
    std::vector<uint8_t> samples(size_t(image.width()) * image.height() * 4);
    HostToFile(image, FileType::U8, 4, false, samples.data());

    OIIO::ImageSpec layout(image.width(), image.height(), 4, OIIO::TypeDesc::UINT8);
    layout.attribute("oiio:UnassociatedAlpha", 1);
    layout.attribute("png:compressionLevel", 1);
    OIIO::Filesystem::IOVecOutput bytes;
    auto out = OIIO::ImageOutput::create("png");
    // The steps run in this order and stop at the first that fails. With no writer created there
    // is no object to ask, so the message comes from the library's global error.
    if (!out || !out->set_ioproxy(&bytes) || !out->open("screen.png", layout) ||
        !out->write_image(OIIO::TypeDesc::UINT8, samples.data()) || !out->close()) {
        throw Failure("cannot encode the picture: " + (out ? out->geterror() : OIIO::geterror()));
    }
    return std::string(bytes.buffer().begin(), bytes.buffer().end());
}
