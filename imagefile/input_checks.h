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
// The most the default of --max-memory allows, whatever the machine has.
constexpr int64_t kDefaultMaxMemory = int64_t(4) << 30;
// A decoder still busy with one frame after this long is taken to be stuck.
constexpr double kDefaultReadSeconds = 60;

// The default of --max-memory: a quarter of the machine's memory, at most
// kDefaultMaxMemory.
int64_t DefaultMaxMemory();

// What an input frame may take, the same for every command.
struct InputLimits {
    int64_t max_pixels = kDefaultMaxPixels;
    // The bytes a frame may hold from its read to its write (frame/frame_cost.h),
    // and in a sequence the frames in flight together.
    int64_t max_memory = DefaultMaxMemory();
    double read_seconds = kDefaultReadSeconds;
};

// The reader for `path` from its first bytes (OpenEXR, TIFF, PNG, JPEG, BMP, GIF,
// ICO, DPX) or its last (Targa 2), whatever it is named. Throws Failure naming the
// file for anything else (a Targa file of version 1 named as one) and for what is
// not a regular file.
const char* ReaderFor(const std::string& path);

// Throws Failure naming the file and the option when the header declares no pixels
// or no channels, a data window ending past the largest int, or more pixels than the
// limit. Its memory is checked from its
// facts (imagefile/frame_facts.h).
void CheckHeader(const std::string& path, const OIIO::ImageSpec& header, const InputLimits& limits);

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
