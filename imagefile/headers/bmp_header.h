// A BMP's headers as its reader reads them: the size, the bits a pixel takes and
// how they are stored.
#pragma once

#include <cstdint>

#include "imagefile/headers/header_bytes.h"

struct BmpHeader {
    uint32_t info_size = 0;  // of the info header: 12 (OS/2 1.x), 40 and more (Windows)
    int64_t width = 0;
    int64_t height = 0;  // rows, whichever way they run
    bool top_down = false;
    int bit_count = 0;
    uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, ...
};

// The headers of the BMP file in `bytes`; throws CutShort where they are not all there.
BmpHeader BmpHeaderOf(HeaderBytes& bytes);
