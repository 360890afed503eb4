// A file's bytes as the header parsers read them.
#include "imagefile/headers/header_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Headers are small; a GIF's blocks or a JPEG's scans are walked a window at a time.
constexpr size_t kWindowBytes = size_t(64) << 10;

}  // namespace

HeaderBytes::HeaderBytes(std::span<const uint8_t> bytes)
    : size_(bytes.size()), memory_(bytes.data()) {}

HeaderBytes::HeaderBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}

uint64_t HeaderBytes::Number(const uint8_t* at, int bytes, Order order) {
    uint64_t value = 0;
    for (int k = 0; k < bytes; ++k) {
        value = value << 8 | at[order == Order::Big ? k : bytes - 1 - k];
    }
    return value;
}

bool HeaderBytes::holds(uint64_t at, std::span<const uint8_t> text) {
    return has(at, text.size()) &&
           std::memcmp(view(at, text.size()), text.data(), text.size()) == 0;
}

uint64_t HeaderBytes::find(uint64_t at, uint8_t value) {
    while (at < size_) {
        // What the window holds from `at` on, read anew only where it holds none of it.
        const uint8_t* from = view(at, 1);
        const size_t count =
            memory_ ? size_t(size_ - at) : window_.size() - size_t(at - window_at_);
        if (const void* hit = std::memchr(from, value, count)) {
            return at + uint64_t(static_cast<const uint8_t*>(hit) - from);
        }
        at += count;
    }
    return size_;
}

const uint8_t* HeaderBytes::view(uint64_t at, size_t count) {
    if (!has(at, count)) throw CutShort{};
    if (memory_) return memory_ + at;
    if (at >= window_at_ && at - window_at_ + count <= window_.size()) {
        return window_.data() + (at - window_at_);
    }
    window_.resize(size_t(std::min<uint64_t>(std::max(count, kWindowBytes), size_ - at)));
    size_t got = 0;
    while (got < window_.size()) {
        const ssize_t n = pread(fd_, window_.data() + got, window_.size() - got, off_t(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw HeaderError(std::string("cannot read its header: ") + std::strerror(errno));
        if (n == 0) break;  // shorter than it was: read as far as it goes
        got += size_t(n);
    }
    window_.resize(got);
    window_at_ = at;
    if (got < count) throw CutShort{};
    return window_.data();
}
