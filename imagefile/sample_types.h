// The types a file's samples are carried in (SampleType, frame/pixel_convert.h)
// against OpenImageIO's types and the host depth each is read at, in one table.
// The host depth is the host's own (lumetra::Depth); a file may carry types the
// host has no depth of, read at the nearest one that holds them.
#pragma once

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/typedesc.h>

#include "frame/pixel_convert.h"
#include "lumetra/lumetra.h"

// The carrying type of samples of `format`: its own where the table has it, else float.
SampleType SampleTypeOf(OIIO::TypeDesc format);
// The type `layout`'s samples are carried in: the file's own where all its channels
// share one, else float; float too where they are divided by alpha (`divided`).
SampleType CarryOf(const OIIO::ImageSpec& layout, bool divided);
// Whether float holds every value of `type`: half, float and integers of up to 16
// bits. Channels of other types (32-bit integers: object IDs) are copied in their
// own type (imagefile/own_types.h).
bool FloatHolds(OIIO::TypeDesc type);
OIIO::TypeDesc TypeDescOf(SampleType type);
// The host depth a file of this sample type is read at when no depth is asked.
lumetra::Depth DepthOf(OIIO::TypeDesc format);
