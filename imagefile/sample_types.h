// The types a file's samples are carried in (SampleType, frame/pixel_convert.h)
// against OpenImageIO's types and the host depth each is read at, in one table.
// The host depth is the host's own (lumetra::Depth); a file may carry types the
// host has no depth of, read at the nearest one that holds them.
#pragma once

#include <OpenImageIO/typedesc.h>

#include "frame/pixel_convert.h"
#include "lumetra/lumetra.h"

// The carrying type of a file's samples: its own where the table has it, else float.
SampleType SampleTypeOf(OIIO::TypeDesc format);
OIIO::TypeDesc TypeDescOf(SampleType type);
// The host depth a file of this sample type is read at when no depth is asked.
lumetra::Depth DepthOf(OIIO::TypeDesc format);
