// A file's bytes as the header parsers read them: by offset, through a window of
// the file or from memory, integers in either byte order. Nothing is read past the
// end: such a read throws CutShort, so a parser needs no bounds of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

// A read past the end of the bytes.
struct CutShort {};

// A header its reader must not be given: why, in the command's words.
struct HeaderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Order { Little, Big };

class HeaderBytes {
public:
    // Bytes in memory, not copied.
    explicit HeaderBytes(std::span<const uint8_t> bytes);
    // The file open as `fd`, of `size` bytes; it stays the caller's.
    HeaderBytes(int fd, uint64_t size);

    uint64_t size() const { return size_; }
    // Whether `count` bytes from `at` on lie inside.
    bool has(uint64_t at, uint64_t count) const { return at <= size_ && count <= size_ - at; }

    uint8_t u8(uint64_t at) { return *view(at, 1); }
    uint16_t u16(uint64_t at, Order order) { return uint16_t(Number(view(at, 2), 2, order)); }
    uint32_t u32(uint64_t at, Order order) { return uint32_t(Number(view(at, 4), 4, order)); }
    uint64_t u64(uint64_t at, Order order) { return Number(view(at, 8), 8, order); }
    int32_t i32(uint64_t at, Order order) { return int32_t(u32(at, order)); }
    // Whether the bytes at `at` are `text`'s.
    bool holds(uint64_t at, std::span<const uint8_t> text);
    // The offset of the first byte `value` from `at` on, or size() where there is none.
    uint64_t find(uint64_t at, uint8_t value);

private:
    static uint64_t Number(const uint8_t* at, int bytes, Order order);
    // `count` bytes from `at`, at most a window's worth.
    const uint8_t* view(uint64_t at, size_t count);

    int fd_ = -1;
    uint64_t size_ = 0;
    const uint8_t* memory_ = nullptr;
    std::vector<uint8_t> window_;
    uint64_t window_at_ = 0;
};
