// Fuzz target for the long run only: arbitrary bytes read as the command reads its
// input, framed by the signature of the reader the first byte picks, so every reader
// the command allows (OpenEXR, TIFF, PNG, JPEG, BMP, GIF, ICO, DPX, Targa) gets its
// share. This reaches
// Debian's decoders (built without sanitizers, so only what they do to our memory is
// seen) as well as the command's checks after them.
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/errors.h"
#include "imagefile/read_image.h"

namespace {

constexpr int64_t kPixelLimit = 1 << 20;
constexpr int64_t kMemoryLimit = int64_t(256) << 20;

// What each allowed reader is picked by, before and after the bytes the fuzzer writes.
struct Signature {
    std::string first, last;
};
const Signature kSignatures[] = {
    {std::string("\x76\x2f\x31\x01", 4), ""},
    {std::string("II*\0", 4), ""},
    {std::string("MM\0*", 4), ""},
    {"\x89PNG\r\n\x1a\n", ""},
    {"\xff\xd8\xff", ""},
    {"BM", ""},
    {"GIF89a", ""},
    {std::string("\0\0\1\0", 4), ""},
    {"SDPX", ""},
    {"XPDS", ""},
    {"", std::string("TRUEVISION-XFILE.\0", 18)},
};

std::string ScratchPath() {
    static const std::string folder = std::filesystem::is_directory("/dev/shm")
                                          ? "/dev/shm"
                                          : std::filesystem::temp_directory_path().string();
    return folder + "/mattrim-decode-" + std::to_string(getpid());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    OIIO::attribute("try_all_readers", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Signature& signature = kSignatures[data[0] % std::size(kSignatures)];
    const std::string path = ScratchPath();
    {
        std::ofstream file(path, std::ios::binary);
        file.write(signature.first.data(), std::streamsize(signature.first.size()));
        file.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
        file.write(signature.last.data(), std::streamsize(signature.last.size()));
    }
    try {
        ReadImage(path, std::nullopt, InputLimits{kPixelLimit, kMemoryLimit, 10});
    } catch (const Failure&) {
        // Refused with a message: what bad files should get.
    }
    OIIO::geterror();
    std::remove(path.c_str());
    return 0;
}
