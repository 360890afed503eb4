// The sizes a file's headers claim, checked before its reader opens it: the readers
// size buffers from those headers while they open (a GIF's first frame is decoded
// then, a progressive JPEG's coefficients and an RLE bitmap are allocated whole), so
// what the limits refuse must be refused before any of it is.
#pragma once

#include <OpenImageIO/typedesc.h>

#include <optional>
#include <string>

#include "imagefile/headers/claims.h"
#include "imagefile/input_checks.h"
#include "lumetra/lumetra.h"

// Throws Failure naming the file when an image its headers claim (every frame, page,
// part or icon, and a GIF's screen) is over --max-pixels or larger than `reader`
// (ReaderFor's name) can hold; when one the reader decodes while it opens takes more
// than --max-memory at the least, at `depth` as ReadImage takes it; or when the
// header the reader needs first is cut short or must not reach it. The others'
// memory is counted once they are open, as the render will hold them.
void CheckClaims(const std::string& path, const char* reader, std::optional<lumetra::Depth> depth,
                 const InputLimits& limits);

// The sample type a claim's samples are read in, as OpenImageIO names it.
OIIO::TypeDesc ClaimedFormat(const ClaimedImage& claimed);

// Hands `claim` every image the headers of `path` claim, read as `reader`'s files
// (ReaderFor's name). Throws Failure naming the file as CheckClaims does.
void ForEachClaim(const std::string& path, const char* reader, const Claim& claim);

// What `path`'s header tells of data missing from it, for a reader that failed
// without saying why; "" when it tells nothing.
std::string MissingData(const std::string& path, const char* reader);
