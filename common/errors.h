// The two ways a command fails, and the exit status each one gives.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a render, a file or the plug-in failed
constexpr int kExitUsage = 2;   // the command line itself is wrong

// Bad usage: an argument, a pattern, a range or a rectangle the user must fix.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failed run: unreadable input, unwritable output, a failing plug-in.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The pieces of a message, joined.
inline std::string Join(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view piece : pieces) text += piece;
    return text;
}

// The line a failure ends the command with.
inline std::string ErrorLine(std::string_view message) { return Join({"mattrim: ", message}); }

// A value the user must fix: "OPTION 'TEXT': WHY".
[[noreturn]] inline void BadValue(std::string_view option, std::string_view text,
                                  const std::string& why) {
    throw UsageError(Join({option, " '", text, "': ", why}));
}
