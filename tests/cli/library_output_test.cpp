// Built with a sanitizer only: its reports are written where standard error was
// before any capture, so a capture of the libraries' words never swallows one.
#include "common/library_output.h"

#include <gtest/gtest.h>
#include <sanitizer/common_interface_defs.h>

#include <cstdlib>
#include <string>

namespace {

// A report from inside a capture, as a decoder's fault would give one.
void ReportWhileCaught() {
    const std::string caught =
        CaughtLibraryOutput([] { __sanitizer_report_error_summary("a fault inside a capture"); });
    std::exit(caught.find("a fault inside a capture") == std::string::npos ? 0 : 1);
}

TEST(LibraryOutput, SanitizerReportsPassThroughACapture) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReportWhileCaught(), testing::ExitedWithCode(0), "a fault inside a capture");
}

}  // namespace
