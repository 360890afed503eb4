// The bridge's lines on standard error: one line each, prefixed with its name.
#pragma once

#include <string>

void Report(const std::string& text);

// Reports only the first construct failure of the process: hosts retry every frame.
void ReportConstructFailure(const std::string& why);
