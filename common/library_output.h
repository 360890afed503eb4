// What the image libraries print on standard error themselves (libpng's warnings,
// OpenImageIO's debug lines) is caught, so that a failure is one line from mattrim
// with their words folded in, and a success prints nothing of theirs.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Runs `fn` with standard error caught; returns what was written there, its lines
// joined by "; ". Exceptions pass through after standard error is back. Captures on
// several threads at once share one redirection, so one may hold another's words.
std::string CaughtLibraryOutput(const std::function<void()>& fn);

// Standard error as it was before any capture: mattrim's own lines (notes, the
// progress bar) go there while other threads' libraries are caught, and so do a
// sanitizer's reports in builds with one.
std::FILE* OwnErrors();

// "cause", with the libraries' words added when they said something else.
std::string WithLibraryOutput(const std::string& cause, const std::string& output);

// mattrim's own note on standard error: "mattrim: note: TEXT".
void Note(const std::string& text);

// The first line of what a library said about a failure, or `silent` when it said
// nothing.
std::string FirstLine(std::string text, const char* silent = "unknown error");
