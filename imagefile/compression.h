// The encoder's speed/size setting of OUT's format: the one given with
// --compression, else the input's where OUT's format has it, else the format's own
// default. Nothing is traded for speed unasked.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>

// Throws UsageError naming --compression when `text` is not a setting of `format`
// (an OpenImageIO format name), or the format has none to choose.
void CheckCompression(const std::string& format, const std::string& text);

// Sets the output header's setting for `format`: `chosen` (checked) unless empty,
// else the one the header holds from the input if `format` has it, else none.
// Headers for formats without a setting here are left as they are.
void ApplyCompression(OIIO::ImageSpec& header, const std::string& format,
                      const std::string& chosen);
