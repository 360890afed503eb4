// What the command lets a decoder see and spend: only the formats it documents,
// recognised by their first bytes, and frames whose header fits the limits.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "lumetra/lumetra.h"

// Frames larger than this are refused from their header, before any pixel is read.
constexpr int64_t kDefaultMaxPixels = int64_t(1) << 27;  // 134 megapixels, 16384 x 8192
// The memory one frame may take (--max-memory): its decoding, the host's input and
// output images.
constexpr int64_t kDefaultMaxMemory = int64_t(4) << 30;
// A decoder still busy with one frame after this long is taken to be stuck.
constexpr double kDefaultReadSeconds = 60;

struct InputLimits {
    int64_t max_pixels = kDefaultMaxPixels;
    int64_t max_memory = kDefaultMaxMemory;
    double read_seconds = kDefaultReadSeconds;
};

// The reader for `path` from its first bytes (OpenEXR, TIFF, PNG, JPEG, BMP, GIF,
// ICO, DPX) or its last (Targa 2), whatever it is named. Throws Failure naming the
// file for anything else and for what is not a regular file.
const char* ReaderFor(const std::string& path);

// Bytes a frame of this header takes at the host depth: decoding counts every
// channel of the file at up to 4 bytes, then the read samples and the host's input
// and output images. Saturates at the largest int64_t.
int64_t FrameMemory(const OIIO::ImageSpec& header, lumetra::Depth depth);

// Throws Failure naming the file and the option when the header's size is negative,
// overflows, is over a limit, or its data window ends past the largest int.
void CheckHeader(const std::string& path, const OIIO::ImageSpec& header, lumetra::Depth depth,
                 const InputLimits& limits);

// While one is alive, a read taking longer than the limit ends the command with one
// line naming the file: a decoder that hangs cannot be stopped in any other way, and
// outputs in progress are removed first.
class ReadDeadline {
public:
    ReadDeadline(const std::string& path, double seconds);
    ~ReadDeadline();
    ReadDeadline(const ReadDeadline&) = delete;
    ReadDeadline& operator=(const ReadDeadline&) = delete;

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};
