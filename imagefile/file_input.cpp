// An input file opened by the reader its first bytes name, and its rows read a
// strip at a time.
#include "imagefile/file_input.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/errors.h"
#include "common/library_output.h"
#include "imagefile/bmp_alpha.h"
#include "imagefile/header_check.h"
#include "imagefile/input_checks.h"
#include "imagefile/missing_data.h"

namespace {

constexpr int kZipBlockRows = 16;

std::unique_ptr<OIIO::ImageInput> Open(const std::string& path, const char* reader) {
    OIIO::ImageSpec hint;
    hint.attribute("oiio:UnassociatedAlpha", 1);
    // Only the reader the file's first bytes name, never one that merely accepts it.
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create(reader);
    bool ok = in != nullptr;
    OIIO::ImageSpec opened;
    const std::string said = CaughtLibraryOutput([&] { ok = ok && in->open(path, opened, hint); });
    if (!ok) {
        throw Failure(
            path + ": " +
            WithLibraryOutput(in ? ReasonOf(path, *in) : FirstLine(OIIO::geterror()), said));
    }
    return in;
}

// The reader a file's first bytes name; a folder is named as one.
const char* ReaderOf(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw Failure(path + ": is a folder, not an image file");
    }
    return ReaderFor(path);
}

}  // namespace

int StripRows(const OIIO::ImageSpec& layout, size_t sample_bytes) {
    const int block = layout.tile_width > 0 ? std::max(layout.tile_height, 1) : kZipBlockRows;
    const size_t row = std::max<size_t>(1, size_t(layout.width) * layout.nchannels * sample_bytes);
    const size_t blocks = std::max<size_t>(1, kStripBytes / row / size_t(block));
    return int(std::min<size_t>(blocks * size_t(block), size_t(layout.height)));
}

bool ReadRows(OIIO::ImageInput& in, int subimage, const OIIO::ImageSpec& layout, int first,
              int rows, OIIO::TypeDesc type, void* to) {
    const int y = layout.y + first;
    if (layout.tile_width > 0) {
        return in.read_tiles(subimage, 0, layout.x, layout.x + layout.width, y, y + rows, layout.z,
                             layout.z + 1, 0, layout.nchannels, type, to);
    }
    return in.read_scanlines(subimage, 0, y, y + rows, layout.z, 0, layout.nchannels, type, to);
}

std::unique_ptr<OIIO::ImageInput> OpenInput(const std::string& path,
                                            std::optional<lumetra::Depth> depth,
                                            const InputLimits& limits) {
    const char* reader = ReaderOf(path);
    CheckClaims(path, reader, depth, limits);
    return Open(path, reader);
}

std::unique_ptr<OIIO::ImageInput> OpenInputAgain(const std::string& path) {
    return Open(path, ReaderOf(path));
}

OIIO::ImageSpec LayoutOf(OIIO::ImageInput& in, const std::string& path) {
    OIIO::ImageSpec layout = in.spec();
    // The byte order a DPX writer is told, which the reader does not say.
    if (in.format_name() == std::string("dpx")) {
        char magic[4] = {};
        std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
        layout.attribute("oiio:Endian", magic[0] == 'S' ? "big" : "little");
    }
    if (in.format_name() == std::string("bmp") && layout.nchannels == 4 && FourthByteUnused(path)) {
        layout.nchannels = 3;
        layout.channelnames.resize(3);
        layout.alpha_channel = -1;
    }
    return layout;
}
