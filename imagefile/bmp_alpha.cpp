// Whether the fourth byte of a 32-bit BMP's pixels is alpha.
#include "imagefile/bmp_alpha.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kPlainRgb = 0;  // BI_RGB: no bit masks, no alpha among them

uint32_t Little(const unsigned char* at, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | at[k];
    return v;
}

}  // namespace

bool FourthByteUnused(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // The file header (14 bytes) and the start of a Windows info header (40 or more).
    unsigned char h[34] = {};
    if (pread(fd, h, sizeof h, 0) != ssize_t(sizeof h) || h[0] != 'B' || h[1] != 'M') return false;
    const uint32_t pixels_at = Little(h + 10, 4), info_size = Little(h + 14, 4);
    const int64_t width = int32_t(Little(h + 18, 4)), height = int32_t(Little(h + 22, 4));
    if (info_size < 40 || width <= 0 || Little(h + 28, 2) != 32 || Little(h + 30, 4) != kPlainRgb) {
        return false;
    }
    // Rows of 32-bit pixels need no padding: every fourth byte is a pixel's last.
    const int64_t bytes = width * std::llabs(height) * 4;
    std::vector<unsigned char> chunk(size_t(1) << 20);
    for (int64_t done = 0; done < bytes;) {
        const size_t want = size_t(std::min<int64_t>(int64_t(chunk.size()), bytes - done));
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
