// The types a file's samples are carried in, against OpenImageIO's and the host's.
#pragma once

#include <OpenImageIO/typedesc.h>

#include "imagefile/pixel_convert.h"
#include "lumetra/lumetra.h"

// 8-bit and 16-bit samples as they are, every other type as float.
SampleType SampleTypeOf(OIIO::TypeDesc format);
OIIO::TypeDesc TypeDescOf(SampleType type);
// The host depth a file of this sample type is read at when no depth is asked.
lumetra::Depth DepthOf(OIIO::TypeDesc format);
