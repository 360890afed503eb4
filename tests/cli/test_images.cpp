// Small image files for the command's tests, written and read raw with OpenImageIO.
#include "tests/cli/test_images.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

// Builds float pixel buffers, writes them to image files and reads them back, so a test can
// compare what went in with what came out. Samples travel as interleaved floats in Pixels or Part,
// and OpenImageIO converts between these and the file's own sample type. Both readers ask for
// straight alpha, matching what WriteFile declares by default. FolderTest supplies the directory:
// SetUp must run before a path is built from it, and TearDown deletes it with its contents.
Pixels LevelGrid(int width, int height, int levels, bool premultiplied) {
    Pixels p{width, height, 4, std::vector<float>(size_t(width) * height * 4)};
    uint32_t hash = 2166136261u;
    for (float& v : p.values) {
        // The index comes from the sample's address, and the unsigned product wraps by design. The
        // remainder runs from 0 to `levels`, so with 255 levels a remainder of 51 gives 0.2.
        hash = (hash ^ uint32_t(&v - p.values.data())) * 16777619u;
        v = float(hash % uint32_t(levels + 1)) / float(levels);
    }
    // The values that must survive exactly: none, full, and color under no alpha.
    const float corners[][4] = {{1, 0.5f, 0.25f, 0}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    for (int i = 0; i < 4 && i < width; ++i) {
        std::copy(corners[i], corners[i] + 4, &p.at(i, 0, 0));
    }
    // Runs after the corners are set, so the first pixel (1, 0.5, 0.25, 0) turns into all zeros
    // here and keeps its color only in a straight grid.
    if (premultiplied) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) p.at(x, y, c) *= p.at(x, y, 3);
            }
        }
    }
    return p;
}

// The right and bottom edges are excluded: 2, 1, 5, 3 gives 3 x 2 pixels. The rectangle must lie
// inside the source.
Pixels Crop(const Pixels& pixels, int x0, int y0, int x1, int y1) {
    Pixels out{x1 - x0, y1 - y0, pixels.channels, {}};
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            for (int c = 0; c < pixels.channels; ++c) out.values.push_back(pixels.at(x, y, c));
        }
    }
    return out;
}

void WriteFile(const std::string& path, const Pixels& pixels, OIIO::TypeDesc format,
               const OIIO::ImageSpec* extra, bool straight) {
    OIIO::ImageSpec layout(pixels.width, pixels.height, pixels.channels, format);
    // Takes over the metadata alone; size, channels and sample format still come from the
    // arguments.
    if (extra) layout.extra_attribs = extra->extra_attribs;
    if (straight) layout.attribute("oiio:UnassociatedAlpha", 1);
    auto out = OIIO::ImageOutput::create(path);
    // Closing is part of the check because a writer may finish the file only then. A failure
    // returns from this function, not from the calling test.
    ASSERT_TRUE(out && out->open(path, layout) &&
                out->write_image(OIIO::TypeDesc::FLOAT, pixels.values.data()) && out->close())
        << path << ": " << OIIO::geterror();
}

FileContents ReadFile(const std::string& path) {
    OIIO::ImageSpec hint;
    // Without this hint OpenImageIO multiplies straight color by alpha on reading, which would
    // wipe out color under alpha 0.
    hint.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &hint);
    if (!in) {
        ADD_FAILURE() << path << ": " << OIIO::geterror();
        return {};
    }
    FileContents file{in->spec(), {in->spec().width, in->spec().height, in->spec().nchannels, {}}};
    file.pixels.values.resize(size_t(file.pixels.width) * file.pixels.height *
                              file.pixels.channels);
    EXPECT_TRUE(in->read_image(0, 0, 0, file.pixels.channels, OIIO::TypeDesc::FLOAT,
                               file.pixels.values.data()))
        << path << ": " << in->geterror();
    return file;
}

double MaxDifference(const Pixels& a, const Pixels& b, double scale) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.channels, b.channels);
    // Infinity exceeds any finite tolerance, and the early return keeps the loop inside both
    // buffers.
    if (a.values.size() != b.values.size()) return INFINITY;
    double most = 0;
    for (size_t i = 0; i < a.values.size(); ++i) {
        most = std::max(most, std::fabs(double(a.values[i]) - double(b.values[i])) * scale);
    }
    return most;
}

std::vector<Part> ReadParts(const std::string& path) {
    std::vector<Part> parts;
    OIIO::ImageSpec hint;
    hint.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &hint);
    if (!in) {
        ADD_FAILURE() << path << ": " << OIIO::geterror();
        return parts;
    }
    // The seek fails past the last image, which ends the loop.
    for (int sub = 0; in->seek_subimage(sub, 0); ++sub) {
        Part p{in->spec(), {}};
        p.values.resize(size_t(p.layout.width) * p.layout.height * p.layout.nchannels);
        EXPECT_TRUE(
            in->read_image(sub, 0, 0, p.layout.nchannels, OIIO::TypeDesc::FLOAT, p.values.data()));
        parts.push_back(std::move(p));
    }
    return parts;
}

void FolderTest::SetUp() {
    std::string name = std::filesystem::temp_directory_path() / "mattrim-cli-XXXXXX";
    // mkdtemp replaces the six X in place, so the name is stored only after the call.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name;
}

void FolderTest::TearDown() { std::filesystem::remove_all(folder_); }

bool FolderTest::Exists(const std::string& name) const {
    return std::filesystem::exists(Path(name));
}

std::vector<std::string> FolderTest::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}
