// What a reader says of data missing from its file.
#include "imagefile/missing_data.h"

#include <sstream>

#include "common/errors.h"
#include "common/library_output.h"
#include "imagefile/header_check.h"

namespace {

// Words of a reader's message that mean rows came out without their data, by
// reader; "" for any message at all. libjpeg's other warnings (extraneous bytes
// between markers among them) leave the pixels whole, and OpenImageIO's TIFF
// reader records only what libtiff failed to do.
struct MissingWords {
    const char* reader;
    const char* words;
};
constexpr MissingWords kMissing[] = {
    {"jpeg", "Premature end of JPEG file"},
    {"jpeg", "premature end of data segment"},
    {"tiff", ""},
};

}  // namespace

void CheckNothingMissing(const std::string& path, OIIO::ImageInput& in) {
    if (!in.has_error()) return;
    const std::string reader = in.format_name();
    std::istringstream said(in.geterror());
    for (std::string line; std::getline(said, line);) {
        for (const MissingWords& m : kMissing) {
            if (reader == m.reader && line.find(m.words) != std::string::npos) {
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
