// What a reader says of data missing from its file.
#include "imagefile/missing_data.h"

#include <sstream>

#include "common/errors.h"
#include "common/library_output.h"
#include "imagefile/header_check.h"

namespace {

// Words of a reader's message that mean data was missing, by reader and by what
// was read; "" for any message at all. libjpeg's other warnings (extraneous bytes
// between markers among them) leave the pixels whole, and OpenImageIO's TIFF
// reader records only what libtiff failed to do. A TIFF page that cannot be found
// is left out as before: only a GIF's frame is known to be cut short.
struct MissingWords {
    const char* reader;
    MissingFrom from;
    const char* words;
};
constexpr MissingWords kMissing[] = {
    {"jpeg", MissingFrom::Rows, "Premature end of JPEG file"},
    {"jpeg", MissingFrom::Rows, "premature end of data segment"},
    {"tiff", MissingFrom::Rows, ""},
    {"gif", MissingFrom::FurtherImages, "GIF read error"},
};

}  // namespace

void CheckNothingMissing(const std::string& path, OIIO::ImageInput& in, MissingFrom from) {
    if (!in.has_error()) return;
    const std::string reader = in.format_name();
    std::istringstream said(in.geterror());
    for (std::string line; std::getline(said, line);) {
        for (const MissingWords& m : kMissing) {
            if (reader == m.reader && from == m.from && line.find(m.words) != std::string::npos) {
                throw Failure(path + ": pixel data is missing: " + line);
            }
        }
    }
}

std::string ReasonOf(const std::string& path, OIIO::ImageInput& in) {
    const std::string said = FirstLine(in.geterror(), "");
    if (!said.empty()) return said;
    const std::string missing = MissingData(path, in.format_name());
    return missing.empty() ? "unknown error" : "pixel data is missing: " + missing;
}
