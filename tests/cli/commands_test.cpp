// mattrim's other subcommands and its help: what a user sees from them.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/cli/run_command.h"
#include "tests/cli/test_images.h"

namespace {

using Commands = FolderTest;

// Help is asked for at two levels, the command itself and one subcommand. Every search reads only
// the captured out, so help text that went to err would fail even with status 0.
TEST_F(Commands, HelpAndVersionSucceed) {
    const CommandResult help = RunMattrim(folder(), {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"render", "info", "bench"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << help.out;
    }
    const CommandResult render_help = RunMattrim(folder(), {"render", "--help"});
    EXPECT_EQ(render_help.status, 0);
    for (const char* option : {"--choke", "--view", "--region", "--downsample", "--frames"}) {
        EXPECT_NE(render_help.out.find(option), std::string::npos) << render_help.out;
    }
    // The match below covers the whole output, so an extra line or a missing final newline fails.
    // The pattern fixes the shape of both version numbers, not their values.
    const CommandResult version = RunMattrim(folder(), {"--version"});
    EXPECT_EQ(version.status, 0);
    // The command's version, then the effect's from the about text of the one it loads.
    EXPECT_TRUE(std::regex_match(
        version.out,
        std::regex(
            "mattrim [0-9]+\\.[0-9]+\neffect Mattrim, v[0-9]+\\.[0-9]+ \\(.*/Mattrim\\.lmx\\)\n")))
        << version.out;
}

TEST_F(Commands, InfoShowsDescriptorAboutAndParameters) {
    const CommandResult r = RunMattrim(folder(), {"info"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each text is searched for on its own, so their order is not checked. Spacing and line ends
    // inside a text do count: the version must be followed by a blank line.
    for (const char* text :
         {"Mattrim\n", "category     Matte", "match name   CRVN Mattrim", "0x00100600",
          "0x02000040 (use output extent, deep color)", "  Mattrim, v2.0\n\n",
          "Choke and spread alpha channels.", "1  View: popup of Final Output | Matte",
          "2  Choke Matte: slider, valid -100 to 100, slider -10 to 10; default 0; 2 decimals"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << "missing '" << text << "' in\n" << r.out;
    }
}

// Bench output is for scripts: the median on the first line, then one figure a line.
TEST_F(Commands, BenchPrintsItsFiguresOneALine) {
    for (const char* depth : {"8", "16", "32"}) {
        const CommandResult r = RunMattrim(folder(), {"bench", "--size", "96x64", "--depth", depth,
                                                      "--count", "3", "--two-phase"});
        // Asserted, so a failed run shows its error text instead of a string of pattern
        // mismatches.
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream lines(r.out);
        std::string line;
        const char* patterns[] = {"median [0-9.]+ ms",
                                  "min [0-9.]+ ms",
                                  "max [0-9.]+ ms",
                                  "throughput [0-9.]+ megapixels/s",
                                  "resident before render [0-9.]+ MiB",
                                  "peak resident during render [0-9.]+ MiB",
                                  "world [0-9.]+ MiB",
                                  "blur instruction set [A-Z0-9_]+"};
        // Patterns and output lines advance together, so a figure that is moved or inserted early
        // breaks the ones after it. Output that ends too soon stops the test at the missing line.
        for (const char* pattern : patterns) {
            ASSERT_TRUE(std::getline(lines, line)) << r.out;
            EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << line;
        }
        // The test makes no input image, so the folder has to be empty after each depth.
        EXPECT_TRUE(Files().empty()) << "bench writes no file";
    }
}

TEST_F(Commands, BenchRefusesBadValues) {
    // The first row spells out its type because the loop deduces the element type from it, which
    // bare braces cannot supply. Each row keeps its option name at index 1, where the checks below
    // look for it in the error: "--size" for the first row.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"bench", "--size", "0x10"},
          {"bench", "--depth", "auto"},
          {"bench", "--count", "0"},
          {"bench", "--choke", "nan"}}) {
        const CommandResult r = RunMattrim(folder(), args);
        EXPECT_EQ(r.status, 2) << args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(args[1]), std::string::npos) << r.err;
    }
}

}  // namespace
