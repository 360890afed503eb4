// Host images to image files, through OpenImageIO, a strip of rows at a time.
// Every channel and every further image of the file reaches the output as it was
// where the effect does not change it: from the host image where that gives the
// file's values back exactly, else read again from the file as the output is
// written.
#pragma once

#include <functional>
#include <string>

#include "imagefile/rendered_frame.h"

// Writes through a temporary file beside `path`, renamed into place when complete.
// Throws Failure naming the file; nothing is left behind on failure. What the format
// cannot hold (channels, parts, a profile its writer refuses) is said on one line
// each on standard error, and the rest written.
// The output is renamed into place after `complete` returns, which may throw to
// leave `path` as it was.
void WriteImage(
    const std::string& path, const RenderedFrame& frame,
    const std::function<void()>& complete = [] {});
