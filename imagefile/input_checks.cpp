// What the command lets a decoder see and spend.
#include "imagefile/input_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "common/errors.h"
#include "common/numbers.h"
#include "common/owned_fd.h"
#include "output/atomic_output.h"

namespace {

// The readers the command documents, by their files' first bytes. The others that
// OpenImageIO links (RLA, SGI, IFF, PSD among them) hang, crash or allocate what a
// header claims on crafted files, and are never reached.
struct Signature {
    const char* reader;
    const char* magic;
    size_t size;
};
constexpr Signature kReaders[] = {
    {"openexr", "\x76\x2f\x31\x01", 4},
    {"tiff", "II*\0", 4},
    {"tiff", "MM\0*", 4},
    {"tiff", "II+\0", 4},  // BigTIFF
    {"tiff", "MM\0+", 4},
    {"png", "\x89PNG\r\n\x1a\n", 8},
    {"jpeg", "\xff\xd8\xff", 3},
    {"bmp", "BM", 2},
    {"gif", "GIF87a", 6},
    {"gif", "GIF89a", 6},
    {"ico", "\0\0\1\0", 4},
    {"dpx", "SDPX", 4},
    {"dpx", "XPDS", 4},
};
constexpr size_t kLongestMagic = 8;

// Targa has no signature at its start: only files of version 2, which end in this,
// are taken for one.
constexpr char kTargaFooter[] = "TRUEVISION-XFILE.";  // and its terminating 0
constexpr size_t kTargaFooterSize = sizeof kTargaFooter;

constexpr const char* kReadable =
    "not an OpenEXR, TIFF, PNG, JPEG, BMP, GIF, ICO, DPX or Targa file";

bool EndsAsTarga(int fd, off_t size) {
    char tail[kTargaFooterSize] = {};
    return size >= off_t(kTargaFooterSize) &&
           pread(fd, tail, sizeof tail, size - off_t(sizeof tail)) == ssize_t(sizeof tail) &&
           std::memcmp(tail, kTargaFooter, sizeof tail) == 0;
}

unsigned Short(const unsigned char* at) { return at[0] | unsigned(at[1]) << 8; }

// A Targa header of version 1, which has no signature: a known image type with the
// color map it needs, sizes and depths Targa has, and the bytes they take there.
bool StartsAsTarga(int fd, off_t size) {
    unsigned char h[18] = {};
    if (pread(fd, h, sizeof h, 0) != ssize_t(sizeof h)) return false;
    const unsigned map_type = h[1], type = h[2], map_length = Short(h + 5), map_bits = h[7];
    const unsigned width = Short(h + 12), height = Short(h + 14), bits = h[16];
    const bool mapped = type == 1 || type == 9;
    const bool known = mapped || type == 2 || type == 3 || type == 10 || type == 11;
    const auto depth = [](unsigned b) {
        return b == 8 || b == 15 || b == 16 || b == 24 || b == 32;
    };
    if (!known || map_type > 1 || mapped != (map_type == 1) || !depth(bits) || width == 0 ||
        height == 0 || (map_type == 1 ? !depth(map_bits) || map_length == 0 : map_length != 0)) {
        return false;
    }
    const int64_t map_bytes = int64_t(map_length) * ((map_bits + 7) / 8);
    const int64_t pixel_bytes = type < 9 ? int64_t(width) * height * ((bits + 7) / 8) : 1;
    return size >= off_t(sizeof h + h[0] + map_bytes + pixel_bytes);
}

}  // namespace

int64_t DefaultMaxMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return kDefaultMaxMemory;
    return std::min(kDefaultMaxMemory, int64_t(pages) * page / 4);
}

const char* ReaderFor(const std::string& path) {
    // Non-blocking, so a FIFO or a device named as IN cannot hold the open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Failure(path + ": " + ErrnoReason(errno));
    const OwnedFd closer(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw Failure(path + ": not a regular file");
    }
    char head[kLongestMagic] = {};
    const ssize_t got = pread(fd, head, sizeof head, 0);
    for (const Signature& s : kReaders) {
        if (got >= ssize_t(s.size) && std::memcmp(head, s.magic, s.size) == 0) return s.reader;
    }
    if (EndsAsTarga(fd, info.st_size)) return "targa";
    if (StartsAsTarga(fd, info.st_size)) {
        throw Failure(path + ": a Targa file of version 1 (no TRUEVISION-XFILE footer); only " +
                      "version 2 is read");
    }
    throw Failure(path + ": " + kReadable);
}

void CheckHeader(const std::string& path, const OIIO::ImageSpec& header,
                 const InputLimits& limits) {
    const std::string size = std::to_string(header.width) + "x" + std::to_string(header.height);
    if (header.width < 1 || header.height < 1 || header.nchannels < 1) {
        throw Failure(path + ": the header declares a frame of " + size + " pixels and " +
                      std::to_string(header.nchannels) + " channels");
    }
    // Rows and columns are read by their coordinates: the window must end within int.
    if (int64_t(header.x) + header.width > INT_MAX || int64_t(header.y) + header.height > INT_MAX) {
        throw Failure(path + ": the frame at " + std::to_string(header.x) + ", " +
                      std::to_string(header.y) + " of " + size +
                      " pixels ends past the largest coordinate");
    }
    const int64_t pixels = int64_t(header.width) * header.height;
    if (pixels > limits.max_pixels) {
        throw Failure(path + ": " + size + " is more than the limit of " +
                      std::to_string(limits.max_pixels) + " pixels (--max-pixels)");
    }
}

struct ReadDeadline::Watch {
    std::mutex lock;
    std::condition_variable done_signal;
    bool done = false;
    // Standard error as it was when the read began: the read itself may catch what
    // the libraries print.
    int error_fd = dup(STDERR_FILENO);
    std::thread thread;
    ~Watch() {
        if (error_fd >= 0) close(error_fd);
    }
};

ReadDeadline::ReadDeadline(const std::string& path, double seconds)
    : watch_(std::make_unique<Watch>()) {
    watch_->thread = std::thread([watch = watch_.get(), path, seconds] {
        std::unique_lock hold(watch->lock);
        const auto limit = std::chrono::duration<double>(seconds);
        if (watch->done_signal.wait_for(hold, limit, [&] { return watch->done; })) return;
        dprintf(watch->error_fd >= 0 ? watch->error_fd : STDERR_FILENO,
                "mattrim: %s: reading took longer than %s s (--read-timeout)\n", path.c_str(),
                FormatReal(seconds).c_str());
        RemoveTemporaries();
        _exit(kExitFailed);
    });
}

ReadDeadline::~ReadDeadline() {
    {
        std::lock_guard hold(watch_->lock);
        watch_->done = true;
    }
    watch_->done_signal.notify_one();
    watch_->thread.join();
}
