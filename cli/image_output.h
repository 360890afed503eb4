// Encoding an image into OUT with every byte that reaches the disk checked here:
// writers that take a descriptor write through one this command owns; the others
// write into memory, which is then copied out. No writer is trusted to report a
// full disk.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>

// Refuses, as bad usage, a format whose "file" is not one (a terminal, nothing), and
// one this platform cannot write safely.
void CheckFileFormat(const std::string& path, const OIIO::ImageOutput& writer);

// Encodes `samples` (of `type`, laid out as `layout` says) into `path`, whole or not
// at all. Throws Failure naming the file.
void WriteEncodedImage(const std::string& path, const OIIO::ImageSpec& layout, OIIO::TypeDesc type,
                       const void* samples);
