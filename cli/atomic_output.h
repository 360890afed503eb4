// Output files appear whole or not at all: written beside OUT under a temporary
// name, then renamed into place.
#pragma once

#include <functional>
#include <string>

// Outputs that may be in progress at once, on any threads.
constexpr int kMaxTemporaries = 64;

// Calls write(temporary) with a fresh file beside `path` (same folder, so the
// rename cannot cross file systems), then renames it over `path`. If write throws
// or the rename fails, the temporary is removed and `path` is untouched.
void WriteAtomically(const std::string& path,
                     const std::function<void(const std::string& temporary)>& write);

// An interrupt or termination signal removes the temporary being written, then
// ends the program as the signal would have.
void RemoveTemporaryOnSignal();
