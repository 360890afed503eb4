// The rows of an input file's data window as read, for its output.
#include "imagefile/file_rows.h"

#include <algorithm>

#include "common/errors.h"
#include "common/library_output.h"
#include "imagefile/file_input.h"
#include "imagefile/sample_types.h"

namespace {

// The strip of rows.strip_rows rows that holds row `at` of the data window.
void LoadRows(FileRows& rows, int at) {
    const OIIO::ImageSpec& h = rows.source->header;
    // Rounds down to a whole strip: with 16 rows a strip, row 37 loads from row 32. StripRows
    // gives whole tiles for a tiled image unless the height caps it, so a read starts on a tile
    // boundary, as read_tiles needs.
    rows.first = at / rows.strip_rows * rows.strip_rows;
    // The last strip may be short: 40 rows in strips of 16 leave 8.
    rows.count = std::min(rows.strip_rows, h.height - rows.first);
    if (rows.input) {
        const Premultiply undo = rows.source->alpha == AlphaConvention::Premultiplied
                                     ? Premultiply::AsRead
                                     : Premultiply::No;
        // The host is asked in image coordinates, so the window's origin is added here; ReadRows
        // adds it itself.
        const int y = h.y + rows.first;
        HostToFile(*rows.input, {h.x, y, h.x + h.width, y + rows.count}, rows.type, h.nchannels,
                   rows.source->roles.map, undo, rows.strip.data());
    } else if (!ReadRows(*rows.file, rows.source->subimage, h, rows.first, rows.count, rows.read_as,
                         rows.strip.data())) {
        throw Failure(rows.source->path +
                      ": read again to write its frame: " + FirstLine(rows.file->geterror()));
    }
}

}  // namespace

// Keeps pointers to `source` and `input`, so both must outlive the result. Setting `input` is what
// makes LoadRows take rows from the host.
FileRows RowsFromHost(const SourceImage& source, const lumetra::Image& input, SampleType type) {
    FileRows rows;
    rows.source = &source;
    rows.input = &input;
    rows.type = type;
    rows.pixel_bytes = size_t(source.header.nchannels) * SampleBytes(type);
    rows.strip_rows = 1;
    rows.strip.resize(size_t(source.header.width) * rows.pixel_bytes);
    return rows;
}

FileRows RowsFromFile(const SourceImage& source, OIIO::ImageInput& file, SampleType type) {
    const OIIO::ImageSpec& h = source.header;
    FileRows rows;
    rows.source = &source;
    rows.file = &file;
    rows.type = type;
    rows.read_as = TypeDescOf(type);
    rows.pixel_bytes = size_t(h.nchannels) * SampleBytes(type);
    rows.strip_rows = StripRows(h, SampleBytes(type));
    rows.strip.resize(size_t(h.width) * rows.strip_rows * rows.pixel_bytes);
    return rows;
}

// Each channel keeps the type the file stores: four half channels and a float one take 12 bytes a
// pixel, not 20. The strip's row count stays as worked out for floats, so the buffer is sized
// again.
FileRows RowsInOwnTypes(const SourceImage& source, OIIO::ImageInput& file) {
    FileRows rows = RowsFromFile(source, file, SampleType::Float);
    rows.read_as = OIIO::TypeDesc::UNKNOWN;
    rows.pixel_bytes = source.header.pixel_bytes(true);
    rows.strip.resize(size_t(source.header.width) * rows.strip_rows * rows.pixel_bytes);
    return rows;
}

// `y` is in image coordinates and must lie in the data window. The pointer holds until a call
// loads another strip, so going down the rows in order reads each strip once.
const uint8_t* FileRow(FileRows& rows, int y) {
    const OIIO::ImageSpec& h = rows.source->header;
    const int at = y - h.y;
    if (at < rows.first || at >= rows.first + rows.count) LoadRows(rows, at);
    return rows.strip.data() + size_t(at - rows.first) * size_t(h.width) * rows.pixel_bytes;
}

// The input opened again, as it was read.
std::unique_ptr<OIIO::ImageInput> OpenAgain(const SourceImage& source) {
    const std::string changed = source.path + ": changed while its frame was rendered";
    if (StampOf(source.path) != source.stamp) throw Failure(changed);
    auto in = OpenInputAgain(source.path);
    if (!in->seek_subimage(source.subimage, 0)) throw Failure(changed);
    const OIIO::ImageSpec h = LayoutOf(*in, source.path);
    const OIIO::ImageSpec& was = source.header;
    // Rows are read and placed by source.header, so a different window or channel count would
    // misplace samples.
    if (h.x != was.x || h.y != was.y || h.width != was.width || h.height != was.height ||
        h.nchannels != was.nchannels || h.format != was.format) {
        throw Failure(changed);
    }
    return in;
}
