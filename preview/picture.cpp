// Host images as the page takes them: 8-bit RGBA bytes, or the same as PNG.
#include "preview/picture.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include "common/errors.h"
#include "frame/pixel_convert.h"

namespace {

constexpr int kPngFilterNone = 8;  // libpng's PNG_FILTER_NONE

}  // namespace

std::string Rgba8(const lumetra::Image& image) {
    std::string samples(size_t(image.width()) * image.height() * 4, '\0');
    HostToFile(image, SampleType::U8, 4, ChannelMap{}, false, samples.data());
    return samples;
}

std::string EncodePng8(const lumetra::Image& image) {
    const std::string samples = Rgba8(image);
    OIIO::ImageSpec layout(image.width(), image.height(), 4, OIIO::TypeDesc::UINT8);
    layout.attribute("oiio:UnassociatedAlpha", 1);
    layout.attribute("png:compressionLevel", 0);
    layout.attribute("png:filter", kPngFilterNone);
    OIIO::Filesystem::IOVecOutput bytes;
    auto out = OIIO::ImageOutput::create("png");
    if (!out || !out->set_ioproxy(&bytes) || !out->open("screen.png", layout) ||
        !out->write_image(OIIO::TypeDesc::UINT8, samples.data()) || !out->close()) {
        throw Failure("cannot encode the picture: " + (out ? out->geterror() : OIIO::geterror()));
    }
    return std::string(bytes.buffer().begin(), bytes.buffer().end());
}
