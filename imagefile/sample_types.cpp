// The types a file's samples are carried in, against OpenImageIO's and the host's.
#include "imagefile/sample_types.h"

SampleType SampleTypeOf(OIIO::TypeDesc format) {
    if (format == OIIO::TypeDesc::UINT8) return SampleType::U8;
    if (format == OIIO::TypeDesc::UINT16) return SampleType::U16;
    return SampleType::Float;
}

OIIO::TypeDesc TypeDescOf(SampleType type) {
    switch (type) {
        case SampleType::U8:
            return OIIO::TypeDesc::UINT8;
        case SampleType::U16:
            return OIIO::TypeDesc::UINT16;
        case SampleType::Float:
            break;
    }
    return OIIO::TypeDesc::FLOAT;
}

lumetra::Depth DepthOf(OIIO::TypeDesc format) {
    switch (SampleTypeOf(format)) {
        case SampleType::U8:
            return lumetra::Depth::Eight;
        case SampleType::U16:
            return lumetra::Depth::Sixteen;
        case SampleType::Float:
            break;
    }
    return lumetra::Depth::Float;
}
