// The rows of an input file's data window as read, for its output: from the host
// input where that gives them back exactly, else read again from the file.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <memory>

#include "frame/pixel_convert.h"
#include "imagefile/read_image.h"
#include "imagefile/samples.h"
#include "lumetra/lumetra.h"

// The file's rows of the data window as read, in the output's sample type, top to
// bottom: from the host input where it gives them back exactly, else read again
// from the file a strip at a time.
struct FileRows {
    const SourceImage* source = nullptr;
    const lumetra::Image* input = nullptr;  // the host input, where exact
    OIIO::ImageInput* file = nullptr;       // the file opened again, elsewhere
    SampleType type = SampleType::Float;
    OIIO::TypeDesc read_as;  // from the file: TypeDescOf(type), or UNKNOWN for their own types
    size_t pixel_bytes = 0;
    int strip_rows = 0;
    int first = 0, count = 0;  // the rows held, from the data window's top
    Samples strip;
};

// Every row from the host input, `input`, which gives the file's values back exactly.
FileRows RowsFromHost(const SourceImage& source, const lumetra::Image& input, SampleType type);
// Every row from `file`, the input opened again, a strip at a time.
FileRows RowsFromFile(const SourceImage& source, OIIO::ImageInput& file, SampleType type);
// The same with every channel in its own type, as the file stores it.
FileRows RowsInOwnTypes(const SourceImage& source, OIIO::ImageInput& file);

// Row y (layer coordinates) of the data window. Throws Failure naming the input
// when it cannot be read again.
const uint8_t* FileRow(FileRows& rows, int y);

// The input opened again at the source's image, as it was read. Throws Failure naming
// it when it changed.
std::unique_ptr<OIIO::ImageInput> OpenAgain(const SourceImage& source);
