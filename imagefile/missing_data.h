// What a reader says of data missing from its file. Some say it only as a warning
// beside rows they read anyway (filled with gray or left transparent); the frame
// fails instead, in one line naming the file.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>

// Throws Failure naming the file when `in`, having read rows of `path`, said that
// data was missing: libjpeg's end of the file or of a scan's data before the image
// was whole, any strip or tile libtiff could not read whole.
void CheckNothingMissing(const std::string& path, OIIO::ImageInput& in);

// Why `in` could not open or read `path`: the first line of what it said, else what
// the file's header tells of data missing from it, else "unknown error".
std::string ReasonOf(const std::string& path, OIIO::ImageInput& in);
