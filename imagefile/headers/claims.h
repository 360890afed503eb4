// What a file's headers claim, read from its bytes by one small parser per format
// before any decoder sees them: every frame, page, part, icon and screen a reader
// may size a buffer by.
#pragma once

#include <cstdint>
#include <functional>

#include "imagefile/headers/header_bytes.h"

// One image a header claims. Channels and sample bits are the fewest the format's
// reader makes of it, so a claim never costs more than the image it names.
struct ClaimedImage {
    int64_t width = 0, height = 0;
    int channels = 1;
    int bits = 8;       // of a sample as read: 8, 16 or 32
    bool real = false;  // floating-point samples (16 bits: half)
    // The reader allocates the whole image (or its coefficients) while it opens: a
    // GIF's canvas, a progressive JPEG, a run-length coded bitmap.
    bool decoded_on_open = false;
};

using Claim = std::function<void(const ClaimedImage&)>;

// Each parser hands `claim` every image its format's header claims, in file order,
// and throws HeaderError for a header its reader must not see, or CutShort where the
// bytes the reader needs first are not all there. The first bytes are the format's
// signature, already matched. Later images that cannot be read whole are the
// reader's to refuse; the parsers stop there.
void ClaimsOfOpenExr(HeaderBytes& bytes, const Claim& claim);
void ClaimsOfTiff(HeaderBytes& bytes, const Claim& claim);
void ClaimsOfPng(HeaderBytes& bytes, const Claim& claim);
void ClaimsOfJpeg(HeaderBytes& bytes, const Claim& claim);
void ClaimsOfBmp(HeaderBytes& bytes, const Claim& claim);
void ClaimsOfGif(HeaderBytes& bytes, const Claim& claim);
void ClaimsOfIco(HeaderBytes& bytes, const Claim& claim);
void ClaimsOfDpx(HeaderBytes& bytes, const Claim& claim);
void ClaimsOfTarga(HeaderBytes& bytes, const Claim& claim);

// A PNG's image header, the file's or an icon's starting at `at`.
ClaimedImage PngImageAt(HeaderBytes& bytes, uint64_t at);

// The bytes a DPX header says its file holds, or 0 where it does not say.
uint64_t DpxFileSize(HeaderBytes& bytes);
