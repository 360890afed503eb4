// Fuzz target for the long run only: arbitrary bytes read as the command reads its
// input, framed by the signature of the reader the first byte picks, so every reader
// the command allows (OpenEXR, TIFF, PNG, JPEG, BMP, GIF, ICO, DPX, Targa) gets its
// share. This reaches the command's header checks and Debian's decoders (built
// without sanitizers, so only what they do to our memory is seen) as well as the
// command's checks after them. A refusal naming the file is what bad bytes should
// get; any other exception is a fault, and so is an image read whole whose size no
// header claim gave (the checks would have looked at the wrong numbers).
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "imagefile/header_check.h"
#include "imagefile/read_image.h"
#include "imagefile/sample_types.h"

namespace {

constexpr int64_t kPixelLimit = 1 << 20;
constexpr int64_t kMemoryLimit = int64_t(256) << 20;
// Longer than libFuzzer's -timeout (scripts/fuzz.sh): a hang is its to report, with
// the input kept, not the command's deadline to end the run.
constexpr double kReadSeconds = 60;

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

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "image decode: %s\n", what.c_str());
    std::abort();
}

std::string ScratchPath() {
    static const std::string folder = std::filesystem::is_directory("/dev/shm")
                                          ? "/dev/shm"
                                          : std::filesystem::temp_directory_path().string();
    return folder + "/mattrim-decode-" + std::to_string(getpid());
}

// An image read is one its headers claimed: of its size, with no more channels and
// no wider samples than it has.
void ExpectClaimed(const std::string& path, const OIIO::ImageSpec& image,
                   const std::vector<ClaimedImage>& claims) {
    for (const ClaimedImage& c : claims) {
        if (c.width == image.width && c.height == image.height && c.channels <= image.nchannels &&
            DepthOf(ClaimedFormat(c)) <= DepthOf(image.format)) {
            return;
        }
    }
    Fault(path + ": read an image of " + std::to_string(image.width) + "x" +
          std::to_string(image.height) + " with " + std::to_string(image.nchannels) + " " +
          image.format.c_str() + " channels that no header claim gave");
}

void Read(const std::string& path) {
    const SourceImage source =
        ReadImage(path, std::nullopt, InputLimits{kPixelLimit, kMemoryLimit, kReadSeconds});
    std::vector<ClaimedImage> claims;
    ForEachClaim(path, ReaderFor(path), [&](const ClaimedImage& c) { claims.push_back(c); });
    ExpectClaimed(path, source.header, claims);
    for (const OIIO::ImageSpec& part : source.parts) ExpectClaimed(path, part, claims);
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
        Read(path);
    } catch (const Failure& e) {
        // Refused with a message naming the file: what bad files should get.
        if (std::string(e.what()).rfind(path + ": ", 0) != 0) {
            Fault(std::string("a refusal that does not name the file: ") + e.what());
        }
    } catch (const std::exception& e) {
        Fault(std::string("an exception escaped the read: ") + e.what());
    } catch (...) {
        Fault("an exception of no standard type escaped the read");
    }
    OIIO::geterror();
    std::remove(path.c_str());
    return 0;
}
