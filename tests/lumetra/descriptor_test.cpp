// The descriptor parser: a sound descriptor's fields, and every kind of damage
// refused with a reason, never a read outside the bytes.
#include "lumetra/services/descriptor.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/lumetra/fixtures/descriptor_bytes.h"

namespace {

using lumetra::ParseDescriptor;

// Damages copies of one sound descriptor and checks what the parser says of them. Sound gives a
// fresh copy on each call, so a refusal comes from the one change a test made. PropertyAt finds
// the property to hit and PutWord overwrites a word there.
std::vector<uint8_t> Sound() { return fixture::DescriptorVector(fixture::kFixtureDescriptor); }

// Offset of property n (1-based) in the fixture's layout: 16 + padded length each.
size_t PropertyAt(const std::vector<uint8_t>& b, int n) {
    // Walks the stored lengths without bounds checks, so every property before n must still be
    // intact.
    size_t at = fixture::kFirstProperty;
    for (int i = 1; i < n; ++i) {
        // The length is little-endian, 12 bytes into the property. The top byte is widened before
        // its shift because a byte promotes to int, where 0x80 << 24 would not fit.
        uint32_t length =
            b[at + 12] | b[at + 13] << 8 | b[at + 14] << 16 | uint32_t(b[at + 15]) << 24;
        // Rounds the data up to a multiple of 4: a length of 5 takes 8 bytes, so the next property
        // starts 24 further on.
        at += 16 + (length + 3) / 4 * 4;
    }
    return at;
}

// Writes the low byte first, so the key 0x6E616D65 ("name") lies in the bytes as "eman". The
// caller keeps at + 4 within b.
void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(Descriptor, SoundBytesGiveEveryField) {
    DescriptorContent spec = fixture::kFixtureDescriptor;
    // The three words differ, so fields read from each other's place would show.
    spec.version = 0x00100600;
    spec.out_flags = 0x12345678;
    spec.out_flags2 = 0x9ABCDEF0;
    auto r = ParseDescriptor(fixture::DescriptorVector(spec));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.descriptor.kind, "eFKT");
    EXPECT_EQ(r.descriptor.name, "Fixture");  // key stripped
    EXPECT_EQ(r.descriptor.category, "Test");
    EXPECT_EQ(r.descriptor.match_name, "TEST Fixture");
    EXPECT_EQ(r.descriptor.entry_point, "EffectMainExtra");
    EXPECT_EQ(r.descriptor.version, 0x00100600u);
    EXPECT_EQ(r.descriptor.out_flags, 0x12345678u);
    EXPECT_EQ(r.descriptor.out_flags2, 0x9ABCDEF0u);
}

TEST(Descriptor, DamageIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    // Within a property, offset 4 holds the key, 12 the length and 16 the first data byte; the
    // header's property count is at offset 6.
    const Case cases[] = {
        {"header only half there", [](auto& b) { b.resize(9); }, "shorter than its 10-byte header"},
        {"header version", [](auto& b) { b[0] = 2; }, "header version 2"},
        {"count beyond the bytes", [](auto& b) { PutWord(b, 6, 0xFFFFFFFF); }, "claims"},
        {"cut inside a property", [](auto& b) { b.resize(300); }, "runs past the end"},
        {"length beyond the end", [](auto& b) { PutWord(b, PropertyAt(b, 2) + 12, 0x7FFFFFFF); },
         "runs past the end"},
        {"counted text longer than its property", [](auto& b) { b[PropertyAt(b, 2) + 16] = 35; },
         "\"name\" is not a counted text"},
        {"entry name without its NUL", [](auto& b) { b[PropertyAt(b, 4) + 16 + 15] = 'x'; },
         "\"8664\" is not a terminated name"},
        {"word of the wrong size", [](auto& b) { PutWord(b, PropertyAt(b, 7) + 12, 2); },
         "\"eVER\" is not 4 bytes"},
        {"a key twice", [](auto& b) { PutWord(b, PropertyAt(b, 3) + 4, 0x6E616D65); },  // "name"
         "\"name\" appears twice"},
        {"a required key missing", [](auto& b) { PutWord(b, PropertyAt(b, 9) + 4, 0x78787878); },
         "no \"eGLO\" property"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = Sound();
        c.damage(bytes);
        auto r = ParseDescriptor(bytes);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    }
}

// Run under the sanitizers, this shows no prefix makes the parser read past the end.
TEST(Descriptor, EveryTruncationIsRefused) {
    auto bytes = Sound();
    // Stops one short of the full size, since the whole descriptor is sound; n = 0 covers empty
    // input.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
        EXPECT_NE(ParseDescriptor(cut).error, "") << n << " bytes";
    }
}

TEST(Descriptor, KindIsReportedAsStored) {
    auto r = ParseDescriptor(fixture::DescriptorVector([] {
        DescriptorContent wrong = fixture::kFixtureDescriptor;
        wrong.kind = "eFKX";
        return wrong;
    }()));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.descriptor.kind, "eFKX");  // the loader, not the parser, insists on eFKT
}

}  // namespace
