// The native tools of the Windows build: the descriptor file, and the code-page step
// that must change nothing but the code pages and refuse bad input without output.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/descriptor.h"
#include "resources/resource_directory.h"
#include "resources/tools/coff_resources.h"
#include "resources/tools/file_io.h"
#include "resources/version_info.h"

namespace fs = std::filesystem;

namespace {

// Runs the two tools as child processes on files in a scratch directory and judges them by exit
// status, printed text and the bytes left on disk. Scratch hands out a path with no old file on
// it, RunTool runs the command, and Read fetches the result. The code-page tests also parse the
// objects through Leaves, to learn which bytes may differ and where to damage a copy of the
// fixture.
std::vector<uint8_t> Read(const fs::path& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ReadWholeFile(path, &bytes, &error)) << error;
    return bytes;
}

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, bytes.data(), bytes.size(), &error)) << error;
}

struct ToolRun {
    int status;
    std::string output;
};

// Folds stderr into stdout, so that the tests can search the error messages in `output`. The pipe
// is read to its end before pclose, which then waits for the child.
ToolRun RunTool(const std::string& command) {
    ToolRun run{-1, {}};
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code itself. An end by signal becomes -1, which
    // no exit code equals.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

fs::path Scratch(const std::string& name) {
    fs::create_directories(SCRATCH_DIR);
    const fs::path path = fs::path(SCRATCH_DIR) / name;
    // Without this, a tool that wrote nothing could pass on the file of an earlier run.
    fs::remove(path);
    return path;
}

// Also fills `section` for the caller, who needs its offset: the directory reader sees the section
// alone, so a leaf's entry_offset counts from the section's start.
std::vector<ResourceLeaf> Leaves(const std::vector<uint8_t>& obj, CoffSection* section) {
    std::vector<ResourceLeaf> leaves;
    std::string error;
    EXPECT_TRUE(FindResourceSection(obj, section, &error)) << error;
    EXPECT_TRUE(ReadResourceDirectory(&obj[section->offset], section->size, &leaves, &error))
        << error;
    return leaves;
}

TEST(WriteDescriptor, WritesTheBuilderBytes) {
    const fs::path out = Scratch("descriptor.bin");
    const ToolRun run = RunTool(std::string(WRITE_DESCRIPTOR) + " " + out.string());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Read(out), std::vector<uint8_t>(kDescriptor.begin(), kDescriptor.end()));
}

TEST(SetCodePage, ChangesTheCodePagesAndNothingElse) {
    const std::vector<uint8_t> before = Read(FIXTURE_OBJECT);
    const fs::path out = Scratch("fixed.o");
    const ToolRun run = RunTool(std::string(SET_CODE_PAGE) + " " FIXTURE_OBJECT " " + out.string());
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<uint8_t> after = Read(out);
    // Stops here on a different size, because offsets found in `after` index a copy of `before`
    // below.
    ASSERT_EQ(after.size(), before.size());

    CoffSection section;
    const std::vector<ResourceLeaf> old_leaves = Leaves(before, &section);
    const std::vector<ResourceLeaf> new_leaves = Leaves(after, &section);
    ASSERT_EQ(new_leaves.size(), 2u);
    std::vector<uint8_t> expected = before;
    for (size_t i = 0; i < new_leaves.size(); ++i) {
        EXPECT_EQ(old_leaves[i].code_page, 0u) << "windres already sets it: drop the step";
        EXPECT_EQ(new_leaves[i].code_page, uint32_t(MATTRIM_CODE_PAGE));
        EXPECT_EQ(new_leaves[i].size, old_leaves[i].size);
        const size_t at = section.offset + new_leaves[i].entry_offset + kDataEntryCodePage;
        // Takes over just the four code-page bytes from the result. Any other byte the tool
        // changed still differs in the final comparison.
        for (int k = 0; k < 4; ++k) expected[at + k] = after[at + k];
    }
    EXPECT_EQ(after, expected);
}

// One way to spoil a good object, and the message the tool must give for it. `damage` is a plain
// function pointer, so its lambdas cannot capture and get the section's place as an argument.
struct BadInput {
    const char* name;
    const char* message;
    void (*damage)(std::vector<uint8_t>& obj, const CoffSection& rsrc);
};

// The sizes pick the check that fails: 40 bytes of text are longer than the 20-byte COFF file
// header but carry a wrong machine field, while 30 bytes keep that header and cut the first
// section header after 10 of its 40 bytes.
const BadInput kBadInputs[] = {
    {"text", "not an x86-64 COFF object",
     [](std::vector<uint8_t>& obj, const CoffSection&) { obj.assign(40, 'x'); }},
    {"truncated", "section table runs past the end",
     [](std::vector<uint8_t>& obj, const CoffSection&) { obj.resize(30); }},
    {"no_rsrc", "no .rsrc section",
     [](std::vector<uint8_t>& obj, const CoffSection&) {
         // The one section renamed: the header table starts right after the file header.
         obj[20 + 1] = 'd';
     }},
    {"rsrc_past_end", ".rsrc section runs past the end",
     [](std::vector<uint8_t>& obj, const CoffSection& rsrc) { obj.resize(rsrc.offset + 8); }},
    {"table_past_end", "resource table outside the directory",
     [](std::vector<uint8_t>& obj, const CoffSection& rsrc) {
         // Bytes 14 and 15 become the count 0xFFFF: 65535 entries of 8 bytes would need 524280
         // bytes behind the table's 16-byte header.
         obj[rsrc.offset + 14] = 0xFF;  // the root's count of id entries
         obj[rsrc.offset + 15] = 0xFF;
     }},
};

TEST(SetCodePage, RefusesBadInputAndLeavesTheOutputAlone) {
    const std::vector<uint8_t> good = Read(FIXTURE_OBJECT);
    CoffSection rsrc;
    // Called for `rsrc` alone; the section has to be located while the object is still intact.
    Leaves(good, &rsrc);
    for (const BadInput& bad : kBadInputs) {
        SCOPED_TRACE(bad.name);
        const fs::path in = Scratch(std::string(bad.name) + ".o");
        // A fresh copy for each case, so that damages do not add up.
        std::vector<uint8_t> obj = good;
        bad.damage(obj, rsrc);
        Write(in, obj);
        const fs::path out = Scratch(std::string(bad.name) + "_out.o");
        // Known old content lets the test tell an untouched output from one that was emptied,
        // removed or rewritten.
        const std::vector<uint8_t> previous = {'o', 'l', 'd'};
        Write(out, previous);

        const ToolRun run =
            RunTool(std::string(SET_CODE_PAGE) + " " + in.string() + " " + out.string());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find(in.string()), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(bad.message), std::string::npos) << run.output;
        EXPECT_EQ(Read(out), previous);
        EXPECT_FALSE(fs::exists(out.string() + ".part"));
    }
}

TEST(SetCodePage, NamesAMissingInput) {
    // Scratch removes any file of this name, which is what makes the input missing.
    const fs::path in = Scratch("missing.o");
    const ToolRun run = RunTool(std::string(SET_CODE_PAGE) + " " + in.string() + " " +
                                Scratch("missing_out.o").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(in.string() + ": No such file"), std::string::npos) << run.output;
}

}  // namespace
