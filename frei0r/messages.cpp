// The bridge's lines on standard error: one line each, prefixed with its name.
#include "frei0r/messages.h"

#include <cstdio>
#include <mutex>

void Report(const std::string& text) {
    std::string line = "mattrim frei0r: " + text;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

void ReportConstructFailure(const std::string& why) {
    static std::once_flag reported;
    std::call_once(reported, [&] { Report(why); });
}
