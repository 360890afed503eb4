// Every way mattrim render can be refused or fail: one line on standard error
// naming the file or argument, the status for its kind, and nothing written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/cli/run_command.h"
#include "tests/cli/test_images.h"

namespace {

// Checks how the command-line program reports refusals and failures, with one table of cases run
// through a single test body. For each case the fixture fills a folder with small files, and the
// test records the file names and the bytes of in.png, runs the command there and compares again
// afterwards. The table and the fixture depend on each other: the cases use the fixture's file
// names, and some use the exact size of its picture. A change to either must be checked against
// the other.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The table fills these fields by position, so their order matters.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Matched as a substring anywhere in the message. It can differ from what was typed: a run
    // given seq.####.png must name seq.0003.png, and one without -o must name --output.
    const char* names;  // what the message must name
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// A file that cannot be opened gives an empty string rather than an error, so an in.png deleted by
// the run still differs from the bytes read before it.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// WithParamInterface only adds GetParam(); TestWithParam would bring in a second ::testing::Test
// base beside the one from FolderTest.
class Errors : public FolderTest, public ::testing::WithParamInterface<ErrorCase> {
protected:
    // Files every case may refer to: a good 8x6 image, a damaged one, a text file,
    // a sequence missing frame 3, a second name of in.png, and a folder named .png.
    void SetUp() override {
        FolderTest::SetUp();
        // Several cases rely on these 48 pixels. --max-pixels 47 is one too few, and region
        // 8,0,20,6 starts just past the last column, 7. At --downsample 1/2 the picture is 4x3, so
        // region 4,0,8,3 lies outside it although it would fit the full size.
        const Pixels in = LevelGrid(8, 6, 255, false);
        WriteFile(Path("in.png"), in, OIIO::TypeDesc::UINT8);
        for (const char* frame : {"seq.0001.png", "seq.0002.png", "seq.0004.png"}) {
            WriteFile(Path(frame), in, OIIO::TypeDesc::UINT8);
        }
        // P is not a hexadecimal digit, so the escape ends at 89 and the file begins with the same
        // four bytes as a real PNG before it goes wrong. The temporary stream closes at the end of
        // the statement, so the text is on disk before the command runs.
        std::ofstream(Path("garbage.png")) << "\x89PNG but not really";
        std::ofstream(Path("notes.txt")) << "not an image";
        // A hard link has no target path to resolve, so comparing spelled-out paths cannot show
        // that both names are one file. A fatal failure here keeps the test body from running.
        ASSERT_EQ(link(Path("in.png").c_str(), Path("link.png").c_str()), 0);
        // The .png ending gives the folder a known output format, so its case meets the folder
        // itself (status 1) and not the unknown format refusal (status 2).
        std::filesystem::create_directory(Path("dir.png"));
    }
};

TEST_P(Errors, OneLineTheRightStatusAndNothingWritten) {
    const ErrorCase& t = GetParam();
    const std::vector<std::string> before = Files();
    const std::string input = Contents(Path("in.png"));

    const CommandResult r = RunMattrim(folder(), t.args);
    EXPECT_EQ(r.status, t.status) << r.err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the words further along give npos and fail.
    EXPECT_EQ(r.err.rfind("mattrim: ", 0), 0u) << r.err;
    // The newline must be there too: an unterminated message counts 0 and a two-line one counts 2.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(t.names), std::string::npos) << r.err;
    // This covers partly finished runs as well. In MissingFrame, frames 1 and 2 exist, yet no
    // out.0001.png may remain.
    EXPECT_EQ(Files(), before) << "no output and no temporary file may be left";
    // The list of names cannot show an input overwritten in place, which is the danger when the
    // output is in.png, ./in.png or its hard link.
    EXPECT_EQ(Contents(Path("in.png")), input);
    // A file put in the folder's place would keep the name dir.png, so the kind is checked
    // separately.
    EXPECT_TRUE(std::filesystem::is_directory(Path("dir.png")));
}

using Args = std::vector<std::string>;

// The lambda turns each case name into part of a test name, so names must be unique and hold only
// letters, digits or underscores. Keep the rest of a case valid, so that one fault alone explains
// the result. KeyBelowRange, for example, follows the good key 5@1 with -101@9, so checking just
// the first key would not be enough to pass.
INSTANTIATE_TEST_SUITE_P(
    Render, Errors,
    ::testing::Values(
        // Files
        ErrorCase{"MissingInput", Args{"render", "nope.png", "-o", "out.png"}, kFailed, "nope.png"},
        ErrorCase{"DamagedInput", Args{"render", "garbage.png", "-o", "out.png"}, kFailed,
                  "garbage.png"},
        ErrorCase{"UnknownInputFormat", Args{"render", "notes.txt", "-o", "out.png"}, kFailed,
                  "notes.txt"},
        ErrorCase{"UnknownOutputFormat", Args{"render", "in.png", "-o", "out.xyz"}, kUsage,
                  "out.xyz"},
        ErrorCase{"OutputFolderMissing", Args{"render", "in.png", "-o", "missing/out.png"}, kFailed,
                  "missing"},
        ErrorCase{"OutputIsAFolder", Args{"render", "in.png", "-o", "dir.png"}, kFailed, "dir.png"},
        ErrorCase{"OutputIsInput", Args{"render", "in.png", "-o", "in.png"}, kUsage, "in.png"},
        ErrorCase{"OutputIsInputSpeltOtherwise", Args{"render", "in.png", "-o", "./in.png"}, kUsage,
                  "in.png"},
        ErrorCase{"OutputIsALinkToInput", Args{"render", "in.png", "-o", "link.png"}, kUsage,
                  "link.png"},
        ErrorCase{"OverPixelLimit", Args{"render", "in.png", "-o", "out.png", "--max-pixels", "47"},
                  kFailed, "--max-pixels"},
        // Sequences
        ErrorCase{"MissingFrame",
                  Args{"render", "seq.####.png", "-o", "out.%04d.png", "--frames", "1-4"}, kFailed,
                  "seq.0003.png"},
        ErrorCase{"PatternWithoutFrames", Args{"render", "seq.####.png", "-o", "out.####.png"},
                  kUsage, "--frames"},
        ErrorCase{"RangeWithoutOutputPattern",
                  Args{"render", "in.png", "-o", "out.png", "--frames", "1-3"}, kUsage, "out.png"},
        ErrorCase{"InputPatternOutputPlain",
                  Args{"render", "seq.####.png", "-o", "out.png", "--frames", "1-2"}, kUsage,
                  "out.png"},
        ErrorCase{"TwoPlaceholders",
                  Args{"render", "seq.%04d.#.png", "-o", "o.#.png", "--frames", "1"}, kUsage,
                  "seq.%04d.#.png"},
        ErrorCase{"FramesBackwards",
                  Args{"render", "seq.####.png", "-o", "o.#.png", "--frames", "4-1"}, kUsage,
                  "--frames"},
        ErrorCase{"FramesNotNumbers",
                  Args{"render", "seq.####.png", "-o", "o.#.png", "--frames", "1-x"}, kUsage,
                  "--frames"},
        // Values
        ErrorCase{"ChokeNotANumber", Args{"render", "in.png", "-o", "out.png", "--choke", "lots"},
                  kUsage, "--choke"},
        ErrorCase{"ChokeNaN", Args{"render", "in.png", "-o", "out.png", "--choke", "nan"}, kUsage,
                  "--choke"},
        ErrorCase{"ChokeInfinite", Args{"render", "in.png", "-o", "out.png", "--choke=-inf"},
                  kUsage, "--choke"},
        ErrorCase{"ChokeAboveRange", Args{"render", "in.png", "-o", "out.png", "--choke", "100.5"},
                  kUsage, "--choke"},
        ErrorCase{"KeyBelowRange",
                  Args{"render", "in.png", "-o", "out.png", "--choke", "5@1,-101@9"}, kUsage,
                  "--choke"},
        ErrorCase{"KeyWithoutFrame", Args{"render", "in.png", "-o", "out.png", "--choke", "5@"},
                  kUsage, "--choke"},
        ErrorCase{"ViewUnknown", Args{"render", "in.png", "-o", "out.png", "--view", "side"},
                  kUsage, "--view"},
        ErrorCase{"DepthUnknown", Args{"render", "in.png", "-o", "out.png", "--depth", "12"},
                  kUsage, "--depth"},
        ErrorCase{"RegionShort", Args{"render", "in.png", "-o", "out.png", "--region", "1,2,3"},
                  kUsage, "--region"},
        ErrorCase{"RegionInverted",
                  Args{"render", "in.png", "-o", "out.png", "--region", "5,1,2,4"}, kUsage,
                  "--region"},
        ErrorCase{"RegionOutside",
                  Args{"render", "in.png", "-o", "out.png", "--region", "8,0,20,6"}, kUsage,
                  "--region"},
        ErrorCase{
            "RegionOutsideTheProxy",
            Args{"render", "in.png", "-o", "out.png", "--downsample", "1/2", "--region", "4,0,8,3"},
            kUsage, "--region"},
        ErrorCase{"DownsampleUp", Args{"render", "in.png", "-o", "out.png", "--downsample", "3/2"},
                  kUsage, "--downsample"},
        ErrorCase{"DownsampleZero",
                  Args{"render", "in.png", "-o", "out.png", "--downsample", "0/2"}, kUsage,
                  "--downsample"},
        ErrorCase{"DownsampleThreeFactors",
                  Args{"render", "in.png", "-o", "out.png", "--downsample", "1/2,1/2,1/2"}, kUsage,
                  "--downsample"},
        ErrorCase{"FpsZero", Args{"render", "in.png", "-o", "out.png", "--fps", "0"}, kUsage,
                  "--fps"},
        ErrorCase{"ThreadsNegative", Args{"render", "in.png", "-o", "out.png", "--threads", "-1"},
                  kUsage, "--threads"},
        ErrorCase{"UnknownOption", Args{"render", "in.png", "-o", "out.png", "--bogus"}, kUsage,
                  "--bogus"},
        ErrorCase{"NoOutput", Args{"render", "in.png"}, kUsage, "--output"},
        ErrorCase{"NoSubcommand", Args{}, kUsage, "subcommand"},
        ErrorCase{"UnknownSubcommand", Args{"paint"}, kUsage, "paint"},
        // The plug-in
        ErrorCase{"PluginMissing",
                  Args{"render", "in.png", "-o", "out.png", "--plugin", "nowhere.lmx"}, kFailed,
                  "nowhere.lmx"},
        ErrorCase{"PluginNotALibrary",
                  Args{"render", "in.png", "-o", "out.png", "--plugin", "notes.txt"}, kFailed,
                  "notes.txt"},
        ErrorCase{"InfoPluginMissing", Args{"info", "--plugin", "nowhere.lmx"}, kFailed,
                  "nowhere.lmx"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
