// The cross-built DLL as a host application sees it before running any of it: one
// export at ordinal 1, system imports only, and exactly the three resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resources/descriptor.h"
#include "resources/version_info.h"
#include "tests/resources/descriptor_walk.h"
#include "tests/windows/pe_image.h"
#include "tests/windows/version_record.h"

namespace {

// Checks the bytes of the cross-built DLL against the constants and the descriptor it was built
// from, without loading it. The file is parsed once into an image that the tests share and only
// read, so their order does not matter. Resource tests go from a type and an id to a leaf, from
// the leaf to a copy of its bytes, and then compare or decode those.
class BuiltDll : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dll_ = new PeImage;
        std::string error;
        // The outcome is stored rather than asserted here, so that SetUp can report the reason in
        // each test.
        loaded_ = ReadPeImage(MATTRIM_WINDOWS_DLL, dll_, &error);
        error_ = error + " (the Windows build: make windows)";
    }
    static void TearDownTestSuite() { delete dll_; }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies use dll_ without
    // checking it.
    void SetUp() override { ASSERT_TRUE(loaded_) << error_; }

    // The resource with this type and id; fails the test when there is not exactly one.
    static const ResourceLeaf* Resource(const ResourceKey& type, uint16_t id) {
        const ResourceLeaf* found = nullptr;
        for (const ResourceLeaf& leaf : dll_->resources) {
            // All three parts of the type key are compared, so a numbered type needs an empty name
            // and a named type needs id 0. Resources whose own name is a text are passed over.
            if (leaf.type.named != type.named || leaf.type.id != type.id ||
                leaf.type.name != type.name || leaf.name.named || leaf.name.id != id) {
                continue;
            }
            // EXPECT is used because ASSERT needs a function that returns void. The search goes on
            // after a duplicate and returns the last match, with the test already failed.
            EXPECT_EQ(found, nullptr) << "resource " << id << " twice";
            found = &leaf;
        }
        EXPECT_NE(found, nullptr) << "no resource " << id;
        return found;
    }

    // The leaf holds an RVA, which PeBytes maps to file bytes. A failed lookup gives an empty
    // vector, so callers must still check the size before indexing.
    static std::vector<uint8_t> Data(const ResourceLeaf& leaf) {
        const uint8_t* p = PeBytes(*dll_, leaf.data_rva, leaf.size);
        EXPECT_NE(p, nullptr) << "resource data outside the sections";
        return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + leaf.size);
    }

    static PeImage* dll_;
    static bool loaded_;
    static std::string error_;
};

PeImage* BuiltDll::dll_ = nullptr;
bool BuiltDll::loaded_ = false;
std::string BuiltDll::error_;

const ResourceKey kDescriptorType{true, 0, MATTRIM_DESCRIPTOR_TYPE};
// Windows gives version and manifest resources the numbered types 16 and 24, so their names stay
// empty.
const ResourceKey kVersionType{false, 16, ""};
const ResourceKey kManifestType{false, 24, ""};

// DLL names are matched without regard to case on Windows, and import tables spell them either
// way. The list they are compared with is in lower case.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

TEST_F(BuiltDll, IsA64BitDllWithAConsistentChecksum) {
    EXPECT_EQ(dll_->machine, kPeMachineAmd64);
    EXPECT_EQ(dll_->magic, kPeMagic64);
    EXPECT_TRUE(dll_->characteristics & kPeCharacteristicDll);
    // The stored checksum covers the whole file, so changing a byte after linking without updating
    // it fails here.
    EXPECT_EQ(dll_->checksum, ComputePeChecksum(*dll_));
}

TEST_F(BuiltDll, ExportsOnlyTheDescriptorsEntryPointAtOrdinalOne) {
    EXPECT_EQ(dll_->export_name, MATTRIM_ORIGINAL_FILENAME);
    EXPECT_EQ(dll_->ordinal_base, 1u);
    // The reader makes one entry for each address slot, named or not, so a second export by
    // ordinal alone would be counted too. The check is fatal because the next lines index the
    // entry.
    ASSERT_EQ(dll_->exports.size(), 1u);
    EXPECT_EQ(dll_->exports[0].ordinal, 1u);
    // An address of 0 marks an unused slot in the export table.
    EXPECT_NE(dll_->exports[0].rva, 0u);

    DescriptorWalk walk;
    std::string error;
    ASSERT_TRUE(WalkDescriptor(kDescriptor.data(), kDescriptor.size(), &walk, &error)) << error;
    // The expected name comes from the descriptor itself, so renaming the function in one place
    // and not the other fails.
    EXPECT_EQ(dll_->exports[0].name, PropertyText(*FindProperty(walk, "8664")));
}

// A DLL a host can load as it stands: nothing from the MinGW runtime beside it.
TEST_F(BuiltDll, ImportsOnlyWindowsSystemDlls) {
    const std::vector<std::string> system = {"kernel32.dll", "user32.dll", "advapi32.dll",
                                             "msvcrt.dll",   "ntdll.dll",  "ucrtbase.dll"};
    // Without this, an empty import list would pass the loop with nothing checked.
    EXPECT_FALSE(dll_->imports.empty());
    for (const std::string& dll : dll_->imports) {
        const std::string name = Lower(dll);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It accepts the whole family of Windows API set names.
        const bool api_set = name.rfind("api-ms-win-", 0) == 0;
        EXPECT_TRUE(api_set || std::count(system.begin(), system.end(), name) == 1) << dll;
    }
}

TEST_F(BuiltDll, HoldsExactlyTheThreeResourcesInCodePage1252) {
    struct Expected {
        ResourceKey type;
        uint16_t id;
        uint16_t language;
    };
    // Language 1033 is US English and 0 is neutral. The version resource is filed as neutral,
    // although the Translation value inside it names 1033.
    const Expected expected[] = {
        {kDescriptorType, MATTRIM_DESCRIPTOR_ID, 1033},
        {kVersionType, MATTRIM_VERSION_ID, 0},
        {kManifestType, MATTRIM_MANIFEST_ID, 1033},
    };
    // The count rules out extra resources, while the lookups below prove that each expected one is
    // there once.
    EXPECT_EQ(dll_->resources.size(), std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        const ResourceLeaf* leaf = Resource(e.type, e.id);
        // Resource has already failed the test; going on lets the remaining entries be checked as
        // well.
        if (leaf == nullptr) continue;
        EXPECT_EQ(leaf->language, e.language);
        EXPECT_EQ(leaf->code_page, 1252u);
    }
}

TEST_F(BuiltDll, DescriptorResourceIsTheBuilderBytes) {
    const ResourceLeaf* leaf = Resource(kDescriptorType, MATTRIM_DESCRIPTOR_ID);
    ASSERT_NE(leaf, nullptr);
    // The size is a literal because the comparison below follows kDescriptor: a descriptor that
    // grew would match itself there, but not here.
    EXPECT_EQ(leaf->size, 358u);
    EXPECT_EQ(Data(*leaf), std::vector<uint8_t>(kDescriptor.begin(), kDescriptor.end()));
}

TEST_F(BuiltDll, ManifestRunsAtTheCallersLevel) {
    const ResourceLeaf* leaf = Resource(kManifestType, MATTRIM_MANIFEST_ID);
    ASSERT_NE(leaf, nullptr);
    const std::vector<uint8_t> data = Data(*leaf);
    const std::string text(data.begin(), data.end());
    EXPECT_NE(text.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"),
              std::string::npos)
        << text;
    // Opened in binary so that line endings are compared as they are. A source that cannot be
    // opened reads as empty text and fails the comparison.
    std::ifstream source(MATTRIM_MANIFEST_SOURCE, std::ios::binary);
    EXPECT_EQ(text, std::string(std::istreambuf_iterator<char>(source), {}));
}

// The index counts 32-bit words, so word 2 starts at byte 8. The caller makes sure that the bytes
// are there.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t index) {
    return ReadU32(bytes.data() + 4 * index);
}

TEST_F(BuiltDll, VersionRecordCarriesTheFileVersionAndStrings) {
    const ResourceLeaf* leaf = Resource(kVersionType, MATTRIM_VERSION_ID);
    ASSERT_NE(leaf, nullptr);
    const std::vector<uint8_t> data = Data(*leaf);
    VersionNode root;
    std::string error;
    ASSERT_TRUE(ReadVersionRecord(data.data(), data.size(), &root, &error)) << error;
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    // The root's length must cover the whole resource, with no bytes left over after the record.
    EXPECT_EQ(root.length, leaf->size);

    // The fixed part, word by word.
    ASSERT_EQ(root.value.size(), 52u);
    const uint32_t ms = MATTRIM_VERSION_MAJOR << 16 | MATTRIM_VERSION_MINOR;
    const uint32_t ls = MATTRIM_VERSION_PATCH << 16 | MATTRIM_VERSION_BUILD;
    // The pair ms, ls stands twice, first as the file version and then as the product version.
    const uint32_t fixed[13] = {
        0xFEEF04BD,      0x00010000,        ms, ls, ms, ls, MATTRIM_FILE_FLAGS_MASK, 0,
        MATTRIM_FILE_OS, MATTRIM_FILE_TYPE, 0,  0,  0};
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(Word(root.value, i), fixed[i]) << "word " << i;
    // Literals pin the packing as well as the numbers: 0x000C0000 is major 12 and minor 0, and
    // 0x194 below is patch 0 and build 404.
    EXPECT_EQ(ms, 0x000C0000u);
    EXPECT_EQ(ls, 0x00000194u);

    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode* strings = VersionChild(root, "StringFileInfo");
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->children.size(), 1u);
    const VersionNode& table = strings->children[0];
    EXPECT_EQ(table.key, MATTRIM_STRING_TABLE);
    const std::pair<std::string, std::string> expected[] = {
        {"CompanyName", MATTRIM_COMPANY_NAME},
        {"FileDescription", MATTRIM_FILE_DESCRIPTION},
        {"FileVersion", MATTRIM_VERSION_TEXT},
        {"InternalName", MATTRIM_INTERNAL_NAME},
        {"LegalCopyright", MATTRIM_LEGAL_COPYRIGHT},
        {"OriginalFilename", MATTRIM_ORIGINAL_FILENAME},
        {"ProductName", MATTRIM_PRODUCT_NAME},
        {"ProductVersion", MATTRIM_VERSION_TEXT},
    };
    // Fatal, because the loop indexes the children by position. The strings must therefore also
    // come in this order.
    ASSERT_EQ(table.children.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(table.children[i].key, expected[i].first);
        EXPECT_EQ(table.children[i].type, 1);
        EXPECT_EQ(VersionText(table.children[i]), expected[i].second);
    }
    // The text carries only the first two numbers, here "12.0"; patch and build appear in the
    // fixed part alone.
    EXPECT_EQ(std::string(MATTRIM_VERSION_TEXT),
              std::to_string(MATTRIM_VERSION_MAJOR) + "." + std::to_string(MATTRIM_VERSION_MINOR));

    const VersionNode* vars = VersionChild(root, "VarFileInfo");
    ASSERT_NE(vars, nullptr);
    ASSERT_EQ(vars->children.size(), 1u);
    EXPECT_EQ(vars->children[0].key, "Translation");
    // Two little-endian words: 0x0409 is language 1033 and 0x04E4 is code page 1252.
    EXPECT_EQ(vars->children[0].value, (std::vector<uint8_t>{0x09, 0x04, 0xE4, 0x04}));
}

}  // namespace
