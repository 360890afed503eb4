// Fuzz target: the host's reading of a plug-in's string table. One buffer filled with
// the input is the only readable range and holds the table record at its start. So
// that the fuzzer can aim pointers, an aligned 8-byte word whose top two bytes are
// A5 A5 becomes the buffer's address plus its low four bytes (inside, at the end or
// past it); every other word stays as it is, a wild pointer or not one at all.
// Nothing outside the buffer may be touched (AddressSanitizer guards both ends of it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lumetra/services/readable_ranges.h"
#include "lumetra/services/strings.h"

namespace {

constexpr uint64_t kAimedTag = 0xA5A5;

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "string table reader: %s\n", what);
    std::abort();
}

void AimPointers(uint8_t* buffer, size_t size) {
    const auto base = reinterpret_cast<uintptr_t>(buffer);
    for (size_t at = 0; at + sizeof(uint64_t) <= size; at += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, buffer + at, sizeof word);
        if (word >> 48 != kAimedTag) continue;
        word = base + (word & 0xFFFFFFFFu);
        std::memcpy(buffer + at, &word, sizeof word);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // malloc'd to the byte, so an overread by one is caught.
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(
        static_cast<uint8_t*>(std::malloc(size ? size : 1)), &std::free);
    std::memcpy(buffer.get(), data, size);
    AimPointers(buffer.get(), size);
    const auto begin = reinterpret_cast<uintptr_t>(buffer.get());
    const lumetra::ReadableRanges readable = lumetra::MergeRanges({{begin, begin + size}});

    const auto* desc = reinterpret_cast<const StringTableDesc*>(buffer.get());
    const lumetra::StringTableRead read = lumetra::ReadStringTable(readable, desc);
    if (!read.error.empty()) {
        if (!read.texts.empty()) Fault("a refused table still gave texts");
        return 0;
    }
    StringTableDesc record;
    std::memcpy(&record, buffer.get(), sizeof record);
    if (read.texts.size() != size_t(record.count) - 1) Fault("texts other than count - 1");
    return 0;
}
