// A picture whose file says it is shown turned (its Orientation tag), written to a
// format whose writer keeps no such tag: its pixels are turned upright instead, so
// it shows as the input did.
#pragma once

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>

#include "imagefile/output_format.h"

// Whether the picture of `layout` (an output header) is shown turned and `format`'s
// writer keeps no orientation.
bool TurnsUpright(const OutputFormat& format, const OIIO::ImageSpec& layout);

// The header of that picture turned upright: at 0,0, its sizes swapped where it
// turns by a quarter, no orientation.
OIIO::ImageSpec UprightLayout(const OIIO::ImageSpec& layout);

// `picture`, drawn as the file stores it under `orientation`, turned upright.
OIIO::ImageBuf TurnedUpright(const OIIO::ImageBuf& picture, int orientation);
