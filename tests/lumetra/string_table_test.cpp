// The string table reader on plain buffers: it reads only inside the readable
// ranges, and a table that points anywhere else is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "lumetra/services/readable_ranges.h"
#include "lumetra/services/strings.h"

namespace {

using lumetra::ByteRange;
using lumetra::ReadableRanges;
using lumetra::ReadStringTable;

// ReadableRanges holds its bounds as integers, so this turns pointers into unrelated objects into
// numbers that can be compared.
uintptr_t At(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A table and its texts in one block, the block being all that is readable.
struct TableBlock {
    StringTableDesc desc;
    // The third slot is the closing entry. The count of 3 includes it, so a sound table yields one
    // text fewer than its count.
    StringTableEntry entries[3];
    char tag[3] = "FX";
    char first[16] = "$$$/K/0000=One";
    char second[16] = "$$$/K/0001=Two";

    // The record points into the block itself, so a copied block would still refer to the
    // original's entries; each case therefore builds its own in place.
    TableBlock() : desc{tag, 3, 0, entries} {
        entries[0] = {first, 0, 0, 0};
        entries[1] = {second, 0, 0, 0};
        // A null text with both following words all ones marks the end of the table.
        entries[2] = {nullptr, ~uint64_t{0}, ~uint64_t{0}, 0};
    }
    // Ends with the last text, so a text without its NUL runs out of it.
    ReadableRanges readable() const { return {{At(this), At(second + sizeof second)}}; }
};

TEST(StringTable, SoundTableGivesItsTexts) {
    TableBlock block;
    auto r = ReadStringTable(block.readable(), &block.desc);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.texts, (std::vector<std::string>{"$$$/K/0000=One", "$$$/K/0001=Two"}));
}

TEST(StringTable, PointersOutsideThePlugInAreRefused) {
    static const char outside[] = "elsewhere";
    struct Case {
        const char* what;
        // Returning the pointer lets a case either damage the block and hand back its own record,
        // or pass a different record altogether.
        std::function<const StringTableDesc*(TableBlock&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"record outside",
         [](TableBlock&) { return reinterpret_cast<const StringTableDesc*>(outside); },
         "record is not in the plug-in"},
        {"null record", [](TableBlock&) { return nullptr; }, "record is not in the plug-in"},
        {"tag outside",
         [](TableBlock& b) {
             b.desc.tag = outside;
             return &b.desc;
         },
         "tag"},
        {"no entries",
         [](TableBlock& b) {
             b.desc.count = 0;
             return &b.desc;
         },
         "count 0"},
        {"entries run past the block",
         [](TableBlock& b) {
             // The block has room for three entries and two short texts, so forty entries reach
             // well beyond its end.
             b.desc.count = 40;
             return &b.desc;
         },
         "entries are not in the plug-in"},
        {"text outside",
         [](TableBlock& b) {
             b.entries[1].text = outside;
             return &b.desc;
         },
         "entry 1 text"},
        {"text without its NUL in the block",
         [](TableBlock& b) {
             // All 16 bytes are overwritten, the NUL included, and this array is the last thing in
             // the readable range, so the search for the end reaches the limit.
             std::memset(b.second, 'x', sizeof b.second);
             return &b.desc;
         },
         "entry 1 text"},
        {"closing entry missing",
         [](TableBlock& b) {
             b.entries[2].text = b.first;
             return &b.desc;
         },
         "last entry is not the closing one"},
        {"null text before the end",
         [](TableBlock& b) {
             b.entries[0].text = nullptr;
             return &b.desc;
         },
         "entry 0 has no text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableBlock block;
        // The two arguments may be evaluated in either order; that is harmless because readable()
        // takes only addresses, which the damage never moves.
        auto r = ReadStringTable(block.readable(), c.damage(block));
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        // Failure leaves no partial result, even when entry 0 was sound and entry 1 was refused.
        EXPECT_TRUE(r.texts.empty());
    }
}

TEST(ReadableRanges, TextsMayCrossTouchingRangesButNotGaps) {
    char bytes[16] = "abcdefghijklmno";
    // The halves are passed in reverse order, so merging must sort them as well as join them at
    // byte 8.
    auto split =
        lumetra::MergeRanges({{At(bytes + 8), At(bytes + 16)}, {At(bytes), At(bytes + 8)}});
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(lumetra::ReadableTextLength(split, bytes), 15u);

    // Byte 8 belongs to neither range, and the first range holds no NUL, so the text starting
    // there has no length.
    ReadableRanges gap =
        lumetra::MergeRanges({{At(bytes), At(bytes + 8)}, {At(bytes + 9), At(bytes + 16)}});
    EXPECT_FALSE(lumetra::ReadableTextLength(gap, bytes));
    // The end of a range is exclusive: 9 + 7 = 16 just fits, while a length of 8 would reach 17.
    EXPECT_TRUE(lumetra::RangeReadable(gap, At(bytes + 9), 7));
    EXPECT_FALSE(lumetra::RangeReadable(gap, At(bytes + 9), 8));
    EXPECT_FALSE(lumetra::RangeReadable(gap, At(bytes + 8), 1));
}

}  // namespace
