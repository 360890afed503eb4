// The descriptor the host reads to find, name and list the effect before it runs any
// code. Built at compile time from the values global setup reports and the entry
// point's name, so the ELF section, the Windows resource and the tests cannot drift.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "effect/identity.h"
#include "host/codes.h"
#include "host/entry.h"

constexpr const char* kDescriptorVendor = "ZVND";

// Carried for the host; the effect itself never reads them.
constexpr int16_t kDescriptorPropsVersion[2] = {2, 0};  // "ePVR"
constexpr int16_t kDescriptorHostVersion[2] = {13, 4};  // "eSVR"
constexpr int16_t kDescriptorInfoFlags = 0;             // "eINF"
constexpr int32_t kDescriptorLmFL = 1;
constexpr int32_t kDescriptorLmRD = 0;

// A header of version, zero word and property count, then properties of vendor,
// key, id, length and data, each data padded to a multiple of 4 of its length.
constexpr size_t kDescriptorCountOffset = 6;
constexpr size_t kPropertyHeaderSize = 16;
constexpr size_t kPropertyLengthOffset = 12;

constexpr size_t PaddedLength(size_t length) { return (length + 3) / 4 * 4; }

constexpr size_t TextLength(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// A length byte counts the characters of these texts.
static_assert(TextLength(kDescriptorName) <= 255);
static_assert(TextLength(kDescriptorCategory) <= 255);
static_assert(TextLength(kDescriptorMatchName) <= 255);

// Large enough for any descriptor; the finished one is copied out at its own size.
struct DescriptorWriter {
    std::array<uint8_t, 1024> bytes{};
    size_t size = 0;
    uint32_t properties = 0;
    size_t data_start = 0;
};

constexpr void PutByte(DescriptorWriter& w, uint8_t value) { w.bytes[w.size++] = value; }

constexpr void PutU16(DescriptorWriter& w, uint16_t value) {
    PutByte(w, uint8_t(value));
    PutByte(w, uint8_t(value >> 8));
}

constexpr void PutU32At(DescriptorWriter& w, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) w.bytes[offset + i] = uint8_t(value >> (8 * i));
}

constexpr void PutU32(DescriptorWriter& w, uint32_t value) {
    PutU32At(w, w.size, value);
    w.size += 4;
}

constexpr void BeginProperty(DescriptorWriter& w, const char* key) {
    PutU32(w, FourCharCode(kDescriptorVendor));
    PutU32(w, FourCharCode(key));
    PutU32(w, 0);  // property id
    PutU32(w, 0);  // length, known at the end
    w.data_start = w.size;
    ++w.properties;
}

// Zero bytes outside the length round the data up to a multiple of 4.
constexpr void EndProperty(DescriptorWriter& w) {
    const size_t length = w.size - w.data_start;
    PutU32At(w, w.data_start - kPropertyHeaderSize + kPropertyLengthOffset, uint32_t(length));
    w.size = w.data_start + PaddedLength(length);
}

constexpr void WordProperty(DescriptorWriter& w, const char* key, uint32_t value) {
    BeginProperty(w, key);
    PutU32(w, value);
    EndProperty(w);
}

constexpr void ShortsProperty(DescriptorWriter& w, const char* key, const int16_t* values,
                              int count) {
    BeginProperty(w, key);
    for (int i = 0; i < count; ++i) PutU16(w, uint16_t(values[i]));
    EndProperty(w);
}

// NUL-terminated; the length counts the NUL.
constexpr void TextProperty(DescriptorWriter& w, const char* key, const char* text) {
    BeginProperty(w, key);
    for (size_t i = 0, n = TextLength(text); i <= n; ++i) PutByte(w, uint8_t(text[i]));
    EndProperty(w);
}

// A length byte, the characters, then at least one NUL up to a multiple of 4; the
// length counts all of them.
constexpr void CountedTextProperty(DescriptorWriter& w, const char* key, const char* text) {
    BeginProperty(w, key);
    const size_t n = TextLength(text);
    PutByte(w, uint8_t(n));
    for (size_t i = 0; i < n; ++i) PutByte(w, uint8_t(text[i]));
    const size_t end = w.data_start + PaddedLength(1 + n + 1);
    while (w.size < end) PutByte(w, 0);
    EndProperty(w);
}

// What a descriptor says; the effect's own, or a test plug-in's.
struct DescriptorContent {
    const char* kind = kDescriptorKind;
    const char* name = kDescriptorName;
    const char* category = kDescriptorCategory;
    const char* entry = kEntryPointName;
    const char* match_name = kDescriptorMatchName;
    uint32_t version = kEffectVersionWord;
    uint32_t out_flags = kGlobalOutFlags;
    uint32_t out_flags2 = kGlobalOutFlags2;
};

constexpr DescriptorWriter WriteDescriptor(const DescriptorContent& c = {}) {
    DescriptorWriter w;
    PutU16(w, 1);
    PutU32(w, 0);
    PutU32(w, 0);  // property count, known at the end
    WordProperty(w, "kind", FourCharCode(c.kind));
    CountedTextProperty(w, "name", c.name);
    CountedTextProperty(w, "catg", c.category);
    TextProperty(w, "8664", c.entry);
    ShortsProperty(w, "ePVR", kDescriptorPropsVersion, 2);
    ShortsProperty(w, "eSVR", kDescriptorHostVersion, 2);
    WordProperty(w, "eVER", c.version);
    ShortsProperty(w, "eINF", &kDescriptorInfoFlags, 1);
    WordProperty(w, "eGLO", c.out_flags);
    WordProperty(w, "eGL2", c.out_flags2);
    CountedTextProperty(w, "eMNA", c.match_name);
    WordProperty(w, "lmFL", uint32_t(kDescriptorLmFL));
    WordProperty(w, "lmRD", uint32_t(kDescriptorLmRD));
    PutU32At(w, kDescriptorCountOffset, w.properties);
    return w;
}

// The descriptor's bytes at their own size, N = WriteDescriptor(c).size.
template <size_t N>
constexpr std::array<uint8_t, N> BuildDescriptor(const DescriptorContent& c = {}) {
    const DescriptorWriter w = WriteDescriptor(c);
    std::array<uint8_t, N> bytes{};
    for (size_t i = 0; i < N; ++i) bytes[i] = w.bytes[i];
    return bytes;
}

constexpr size_t kDescriptorSize = WriteDescriptor().size;
inline constexpr std::array<uint8_t, kDescriptorSize> kDescriptor =
    BuildDescriptor<kDescriptorSize>();
