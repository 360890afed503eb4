// Small image files for the command's tests, written and read raw with OpenImageIO.
#pragma once

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Interleaved float samples, R G B A.
struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 4;
    std::vector<float> values;

    float& at(int x, int y, int c) { return values[(size_t(y) * width + x) * channels + c]; }
    float at(int x, int y, int c) const { return values[(size_t(y) * width + x) * channels + c]; }
};

// Every sample on the grid of `levels` + 1 steps from 0 to 1, spread by a hash so
// neighbours differ; alpha 0 under a bright color and full alpha among them. With
// `premultiplied` the color is multiplied by alpha, as an OpenEXR file holds it.
Pixels LevelGrid(int width, int height, int levels, bool premultiplied);

// The pixels inside a rectangle.
Pixels Crop(const Pixels& pixels, int x0, int y0, int x1, int y1);

// Written in `format`, samples as given: straight formats are told not to touch them.
// Without `straight` the file says its color is premultiplied (associated alpha in TIFF).
void WriteFile(const std::string& path, const Pixels& pixels, OIIO::TypeDesc format,
               const OIIO::ImageSpec* extra = nullptr, bool straight = true);

struct FileContents {
    OIIO::ImageSpec layout;
    Pixels pixels;  // as stored: straight for PNG and TIFF, premultiplied for OpenEXR
};

FileContents ReadFile(const std::string& path);

// One image of a file: its header and every channel in float, as stored (asked
// for straight alpha, which premultiplied files ignore).
struct Part {
    OIIO::ImageSpec layout;
    std::vector<float> values;
    float at(int x, int y, int c) const {  // from the data window's corner
        return values[(size_t(y) * layout.width + x) * layout.nchannels + c];
    }
};

// Every image of the file.
std::vector<Part> ReadParts(const std::string& path);

// Largest difference of matching samples, in units of 1/scale (scale 255 gives
// 8-bit code values); channel counts and sizes must agree.
double MaxDifference(const Pixels& a, const Pixels& b, double scale = 1.0);

// A fresh folder per test, removed afterwards.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    bool Exists(const std::string& name) const;
    std::vector<std::string> Files() const;  // names in the folder, sorted
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};
