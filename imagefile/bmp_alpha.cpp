// Whether the fourth byte of a 32-bit BMP's pixels is alpha.
#include "imagefile/bmp_alpha.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/owned_fd.h"
#include "imagefile/headers/bmp_header.h"

namespace {

constexpr uint32_t kPlainRgb = 0;   // BI_RGB: no bit masks, no alpha among them
constexpr uint64_t kPixelsAt = 10;  // the file header's offset of the pixels
constexpr uint32_t kWindowsInfoSize = 40;

}  // namespace

bool FourthByteUnused(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const OwnedFd closer(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    HeaderBytes bytes(fd, uint64_t(st.st_size));
    BmpHeader h;
    uint64_t pixels_at = 0;
    try {
        h = BmpHeaderOf(bytes);
        pixels_at = bytes.u32(kPixelsAt, Order::Little);
    } catch (const CutShort&) {
        return false;
    }
    if (h.info_size < kWindowsInfoSize || h.width <= 0 || h.bit_count != 32 ||
        h.compression != kPlainRgb) {
        return false;
    }
    // Rows of 32-bit pixels need no padding: every fourth byte is a pixel's last.
    const int64_t count = h.width * h.height * 4;
    std::vector<unsigned char> chunk(size_t(1) << 20);
    for (int64_t done = 0; done < count;) {
        const size_t want = size_t(std::min<int64_t>(int64_t(chunk.size()), count - done));
        const ssize_t got = pread(fd, chunk.data(), want, off_t(pixels_at + done));
        if (got <= 0) break;  // cut short: the reader says so
        for (ssize_t i = 3; i < got; i += 4) {
            if (chunk[size_t(i)] != 0) return false;
        }
        done += got & ~ssize_t(3);
        if (got % 4 != 0) break;
    }
    return true;
}
