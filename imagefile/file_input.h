// An input file opened by the reader its first bytes name, and its rows read a
// strip at a time.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "imagefile/input_checks.h"
#include "lumetra/lumetra.h"

// Samples pass between files and the host in strips of about this many bytes: a
// whole number of tiles where the image is tiled, else of OpenEXR's zip blocks.
constexpr size_t kStripBytes = size_t(8) << 20;

// The rows of a strip of `layout` in samples of `sample_bytes` bytes.
int StripRows(const OIIO::ImageSpec& layout, size_t sample_bytes);

// Rows `first` to `first + rows` of the data window (0 its top row) of `subimage`,
// every channel in `type`, rows packed. False on failure, said by in.geterror().
bool ReadRows(OIIO::ImageInput& in, int subimage, const OIIO::ImageSpec& layout, int first,
              int rows, OIIO::TypeDesc type, void* to);

// `path` opened by the reader its first bytes name (ReaderFor), straight alpha
// asked for, once every image its headers claim fits the limits at `depth` as
// ReadImage takes it (CheckClaims). Throws Failure naming the file when it does not
// or cannot be opened.
std::unique_ptr<OIIO::ImageInput> OpenInput(const std::string& path,
                                            std::optional<lumetra::Depth> depth,
                                            const InputLimits& limits);
// The same without the claims checked: for a file read once already, unchanged since.
std::unique_ptr<OIIO::ImageInput> OpenInputAgain(const std::string& path);

// The current image of `in` (opened from `path`) as the command takes it: a 32-bit
// BMP whose fourth bytes are unused holds R, G and B alone; a DPX file says its
// byte order (oiio:Endian).
OIIO::ImageSpec LayoutOf(OIIO::ImageInput& in, const std::string& path);
