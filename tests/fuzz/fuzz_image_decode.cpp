// Fuzz target for the long run only: arbitrary bytes as an image file of a format the
// first byte picks, read as the command reads its input. This reaches Debian's
// decoders (built without sanitizers, so only what they do to our memory is seen)
// as well as the command's checks after them.
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/errors.h"
#include "cli/image_io.h"

namespace {

constexpr int64_t kPixelLimit = 1 << 20;

std::string ScratchPath(const char* extension) {
    static const std::string folder = std::filesystem::is_directory("/dev/shm")
                                          ? "/dev/shm"
                                          : std::filesystem::temp_directory_path().string();
    return folder + "/mattrim-decode-" + std::to_string(getpid()) + "." + extension;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Only the reader the extension names: the others get their own first bytes.
    OIIO::attribute("try_all_readers", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kExtensions[] = {"png", "exr", "tif", "jpg", "tga", "bmp", "dpx"};
    const std::string path = ScratchPath(kExtensions[data[0] % std::size(kExtensions)]);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    try {
        ReadImage(path, std::nullopt, InputLimits{kPixelLimit, kPixelLimit * 64, 10});
    } catch (const Failure&) {
        // Refused with a message: what bad files should get.
    }
    OIIO::geterror();
    std::remove(path.c_str());
    return 0;
}
