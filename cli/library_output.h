// What the image libraries print on standard error themselves (libpng's warnings,
// OpenImageIO's debug lines) is caught, so that a failure is one line from mattrim
// with their words folded in, and a success prints nothing of theirs.
#pragma once

#include <functional>
#include <string>

// Runs `fn` with standard error caught; returns what was written there, its lines
// joined by "; ". Exceptions pass through after standard error is back.
std::string CaughtLibraryOutput(const std::function<void()>& fn);

// "cause", with the libraries' words added when they said something else.
std::string WithLibraryOutput(const std::string& cause, const std::string& output);
