// The render command the page shows under its picture: the session's files and
// options and the page's settings, written so a POSIX shell runs it as shown,
// whatever bytes the names hold.
#pragma once

#include <string>
#include <string_view>

#include "preview/session.h"

// The render command for the request's settings over every previewed frame; zoom
// and pan are the screen's, not the render's, and stay out of it.
std::string RenderCommandLine(const PreviewArgs& args, const ScreenRequest& request);

// `word` as one word of a POSIX shell: as it is when it holds only the plain
// characters of paths, else in single quotes, bytes that are not UTF-8 (which no
// page shows and no terminal pastes) written by printf.
std::string ShellWord(std::string_view word);
