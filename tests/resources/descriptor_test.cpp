// The descriptor as the host walks it: 13 properties at fixed offsets, and the three
// words global setup reports, byte for byte.
#include "resources/descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/callbacks.h"
#include "host/codes.h"
#include "host/entry.h"
#include "host/in_out_data.h"
#include "tests/resources/descriptor_walk.h"

using namespace std::string_view_literals;

namespace {

// Returns the walk even when it failed, because a fatal assertion can't be used in a function that
// returns a value; callers therefore check the number of properties, or the pointer they looked
// up, before using it.
DescriptorWalk Walk() {
    DescriptorWalk walk;
    std::string error;
    EXPECT_TRUE(WalkDescriptor(kDescriptor.data(), kDescriptor.size(), &walk, &error)) << error;
    return walk;
}

// A view with an explicit length, not a copy: zero bytes inside the data take part in the
// comparison, and the bytes must outlive the view.
std::string_view Bytes(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

TEST(Descriptor, WalkVisitsThirteenPropertiesAndEndsAt358) {
    const DescriptorWalk walk = Walk();
    EXPECT_EQ(walk.version, 1);
    EXPECT_EQ(walk.zero, 0u);
    EXPECT_EQ(walk.count, 13u);
    ASSERT_EQ(walk.properties.size(), 13u);
    EXPECT_EQ(walk.properties.front().offset, 10u);
    // The last property starts at 338 and takes a 16-byte head and 4 data bytes, so 358 is both
    // where the walk stops and the whole size: nothing trails it.
    EXPECT_EQ(walk.end, 358u);
    EXPECT_EQ(kDescriptor.size(), 358u);
}

// Each offset is the previous one plus 16 for the head plus the padded length: the 2-byte property
// at 226 fills 4, so the next starts at 226 + 16 + 4 = 246.
struct Row {
    size_t offset;
    std::string_view stored_key;
    uint32_t length;
    std::string_view data;
};

// Keys and codes as the file stores them: characters reversed.
const Row kRows[] = {
    {10, "dnik"sv, 4, "TKFe"sv},
    {30, "eman"sv, 36, "\x22$$$/LM/Effect/Name/Mattrim=Mattrim\0"sv},
    {82, "gtac"sv, 36, "\x22$$$/LM/Effect/Category/Matte=Matte\0"sv},
    {134, "4668"sv, 16, "EffectMainExtra\0"sv},
    {166, "RVPe"sv, 4, "\x02\0\0\0"sv},
    {186, "RVSe"sv, 4, "\x0d\0\x04\0"sv},
    {206, "REVe"sv, 4, "\0\x06\x10\0"sv},
    {226, "FNIe"sv, 2, "\0\0"sv},
    {246, "OLGe"sv, 4, "\x40\0\0\x02"sv},
    {266, "2LGe"sv, 4, "\x80\x14\0\0"sv},
    {286, "ANMe"sv, 16,
     "\x0c"
     "CRVN Mattrim\0\0\0"sv},
    {318, "LFml"sv, 4, "\x01\0\0\0"sv},
    {338, "DRml"sv, 4, "\0\0\0\0"sv},
};

TEST(Descriptor, EveryPropertyAtItsOffsetWithItsBytes) {
    const DescriptorWalk walk = Walk();
    ASSERT_EQ(walk.properties.size(), std::size(kRows));
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        const DescriptorProperty& p = walk.properties[i];
        SCOPED_TRACE("property " + std::to_string(i + 1) + " at " + std::to_string(row.offset));
        EXPECT_EQ(p.offset, row.offset);
        // Taken from the expected offset rather than the walk's, so the head is checked in the raw
        // bytes independently of the walker.
        const uint8_t* at = kDescriptor.data() + row.offset;
        EXPECT_EQ(Bytes(at, 4), "DNVZ"sv);
        EXPECT_EQ(Bytes(at + 4, 4), row.stored_key);
        EXPECT_EQ(p.id, 0);
        EXPECT_EQ(p.length, row.length);
        EXPECT_EQ(Bytes(p.data, p.length), row.data);
        // Bytes outside the length up to the next multiple of 4 are zero.
        for (size_t k = p.length; k < PaddedLength(p.length); ++k) EXPECT_EQ(p.data[k], 0);
    }
}

// Just enough host for global setup: a string service that keeps the table and a
// handle allocator.
int32_t LoadTable(StringTableDesc**, int32_t) { return ERR_NONE; }
int32_t ReleaseTable(StringTableDesc**) { return ERR_NONE; }
Handle NewHandle(uint64_t size) {
    // A handle points to a pointer to the block, so there are two allocations, and DisposeHandle
    // must free the block before the cell that holds its address.
    auto* handle = new void*;
    *handle = ::operator new(size);
    return handle;
}
int32_t DisposeHandle(Handle handle) {
    ::operator delete(*handle);
    delete handle;
    return ERR_NONE;
}

// Lowest byte first, on any machine: 0x02000040 becomes 40 00 00 02, the bytes expected for the
// property at 246.
std::string LittleEndian(uint32_t word) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(char(word >> (8 * i)));
    return bytes;
}

TEST(Descriptor, RepeatsWhatGlobalSetupReports) {
    UtilCallbacks utils{};
    utils.new_handle = NewHandle;
    utils.dispose_handle = DisposeHandle;
    HostInData in{};
    in.inter.load_string_table = LoadTable;
    in.inter.release_string_table = ReleaseTable;
    in.utils = &utils;
    HostOutData out{};
    ASSERT_EQ(EffectMainExtra(CMD_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr), ERR_NONE);

    const DescriptorWalk walk = Walk();
    // Copies the words out of the output struct, so it has to follow the setup call. Keys are
    // given in reading order here, unlike the reversed ones in kRows.
    const struct {
        const char* key;
        uint32_t reported;
    } shared[] = {{"eVER", out.my_version}, {"eGLO", out.out_flags}, {"eGL2", out.out_flags2}};
    for (const auto& s : shared) {
        SCOPED_TRACE(s.key);
        const DescriptorProperty* p = FindProperty(walk, s.key);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Bytes(p->data, p->length), LittleEndian(s.reported));
    }
    EffectMainExtra(CMD_GLOBAL_SETDOWN, &in, &out, nullptr, nullptr, nullptr);
}

}  // namespace
