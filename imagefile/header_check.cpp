// The sizes a file's headers claim, checked before its reader opens it.
#include "imagefile/header_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>

#include "common/errors.h"
#include "common/owned_fd.h"
#include "imagefile/frame_facts.h"
#include "imagefile/headers/claims.h"
#include "output/atomic_output.h"

namespace {

struct Parser {
    const char* reader;  // ReaderFor's name
    const char* format;  // the name messages give
    void (*claims)(HeaderBytes&, const Claim&);
    // The most pixels the reader holds, 0 where its limits are the command's:
    // OpenImageIO 2.4's GIF reader indexes its RGBA canvas with an int.
    int64_t most_pixels = 0;
};

constexpr Parser kParsers[] = {
    {"openexr", "OpenEXR", ClaimsOfOpenExr},
    {"tiff", "TIFF", ClaimsOfTiff},
    {"png", "PNG", ClaimsOfPng},
    {"jpeg", "JPEG", ClaimsOfJpeg},
    {"bmp", "BMP", ClaimsOfBmp},
    {"gif", "GIF", ClaimsOfGif, INT_MAX / 4},
    {"ico", "ICO", ClaimsOfIco},
    {"dpx", "DPX", ClaimsOfDpx},
    {"targa", "Targa", ClaimsOfTarga},
};

const Parser& ParserFor(const char* reader) {
    for (const Parser& p : kParsers) {
        if (std::strcmp(p.reader, reader) == 0) return p;
    }
    throw std::logic_error(std::string("no header parser for the reader ") + reader);
}

// Runs `read` over the bytes of `path`, the parsers' refusals made lines naming it.
void WithBytes(const std::string& path, const Parser& parser,
               const std::function<void(HeaderBytes&)>& read) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Failure(path + ": " + ErrnoReason(errno));
    const OwnedFd closer(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0) throw Failure(path + ": " + ErrnoReason(errno));
    HeaderBytes bytes(fd, uint64_t(info.st_size));
    try {
        read(bytes);
    } catch (const CutShort&) {
        throw Failure(path + ": the " + parser.format + " header is cut short");
    } catch (const HeaderError& e) {
        throw Failure(path + ": " + e.what());
    }
}

void CheckClaim(const std::string& path, const Parser& parser, const ClaimedImage& c,
                std::optional<lumetra::Depth> depth, const InputLimits& limits) {
    if (c.width <= 0 || c.height <= 0) return;  // nothing to allocate: the reader refuses it
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    if (c.width > INT_MAX || c.height > INT_MAX) {
        throw Failure(path + ": the header declares a frame of " + size + " pixels");
    }
    const OIIO::ImageSpec header(int(c.width), int(c.height), c.channels, ClaimedFormat(c));
    CheckHeader(path, header, limits);
    if (c.decoded_on_open) {
        // The least any render of it holds: the render's own count follows, once open.
        constexpr FrameUse kLeast{0, 0};
        const FrameFacts facts = FactsOf(header, parser.reader, depth);
        CheckCost(path, facts, CostOf(facts, kLeast), limits.max_memory, true);
    }
    if (parser.most_pixels > 0 && c.width * c.height > parser.most_pixels) {
        throw Failure(path + ": " + size + " is more than OpenImageIO's " + parser.format +
                      " reader can hold");
    }
}

}  // namespace

OIIO::TypeDesc ClaimedFormat(const ClaimedImage& c) {
    if (c.real) return c.bits == 16 ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT;
    return c.bits == 8    ? OIIO::TypeDesc::UINT8
           : c.bits == 16 ? OIIO::TypeDesc::UINT16
                          : OIIO::TypeDesc::UINT32;
}

void ForEachClaim(const std::string& path, const char* reader, const Claim& claim) {
    const Parser& parser = ParserFor(reader);
    WithBytes(path, parser, [&](HeaderBytes& bytes) { parser.claims(bytes, claim); });
}

void CheckClaims(const std::string& path, const char* reader, std::optional<lumetra::Depth> depth,
                 const InputLimits& limits) {
    const Parser& parser = ParserFor(reader);
    ForEachClaim(path, reader,
                 [&](const ClaimedImage& c) { CheckClaim(path, parser, c, depth, limits); });
}

std::string MissingData(const std::string& path, const char* reader) {
    if (std::strcmp(reader, "dpx") != 0) return "";
    std::string missing;
    try {
        WithBytes(path, ParserFor(reader), [&](HeaderBytes& bytes) {
            const uint64_t declared = DpxFileSize(bytes);
            if (declared > bytes.size()) {
                missing = "the file holds " + std::to_string(bytes.size()) + " of the " +
                          std::to_string(declared) + " bytes its header gives";
            }
        });
    } catch (const Failure&) {
        // No more to tell than the reader did.
    }
    return missing;
}
