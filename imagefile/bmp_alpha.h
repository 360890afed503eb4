// Whether the fourth byte of a 32-bit BMP's pixels is alpha.
#pragma once

#include <string>

// True for a 32-bit BMP stored as plain RGB (BI_RGB) whose every fourth byte is 0:
// the format leaves that byte unused, and readers that find it all zero (ImageMagick,
// ffmpeg, browsers) show the picture opaque. A file where some pixel's is not 0
// holds alpha there, as those readers take it.
bool FourthByteUnused(const std::string& path);
