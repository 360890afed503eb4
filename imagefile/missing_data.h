// What a reader says of data missing from its file. Some say it only as a warning
// beside rows they read anyway (filled with gray or left transparent); the frame
// fails instead, in one line naming the file.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>

// What was read of a file when its reader said something: the first image's rows,
// or the further images it was asked for until it had no more.
enum class MissingFrom { Rows, FurtherImages };

// Throws Failure naming the file when `in`, having read `from` `path`, said that
// data was missing: libjpeg's end of the file or of a scan's data before the image
// was whole, any strip or tile libtiff could not read whole, a GIF frame cut short.
void CheckNothingMissing(const std::string& path, OIIO::ImageInput& in, MissingFrom from);

// Why `in` could not open or read `path`: the first line of what it said, else what
// the file's header tells of data missing from it, else "unknown error".
std::string ReasonOf(const std::string& path, OIIO::ImageInput& in);
