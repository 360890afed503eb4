// The sizes the header parsers read, against what OpenImageIO's readers make of the
// same files: files of every allowed format written by OpenImageIO, with several
// pages, parts and frames where the format holds them, large enough that the
// parsers read them a window at a time. Then the cases no writer makes: headers
// that loop, hide a frame header in a thumbnail, or claim more than the file holds.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "imagefile/header_check.h"
#include "imagefile/headers/claims.h"
#include "imagefile/input_checks.h"
#include "imagefile/sample_types.h"
#include "tests/cli/test_images.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One file to write and read back: one spec per image, in file order. `claims` is kept apart from
// `images.size()` because a format may state a size more than once: three GIF frames make four
// claims, a single ICO image makes two.
struct Written {
    const char* name;
    const char* extension;
    std::vector<OIIO::ImageSpec> images;
    size_t claims;  // what the parser hands over for them
};

OIIO::ImageSpec Spec(int width, int height, int channels, OIIO::TypeDesc type,
                     std::vector<std::pair<const char*, int>> attributes = {}) {
    OIIO::ImageSpec spec(width, height, channels, type);
    for (const auto& [name, value] : attributes) spec.attribute(name, value);
    return spec;
}

// Placed at x, y in a display window of 50 x 40, which the parts of a file share.
OIIO::ImageSpec Placed(OIIO::ImageSpec spec, int x, int y) {
    // The data window may start outside the display window: a part 37 wide placed at x = -5 covers
    // columns -5 to 31.
    spec.x = x, spec.y = y;
    spec.full_width = 50, spec.full_height = 40;
    return spec;
}

OIIO::ImageSpec Uncompressed(OIIO::ImageSpec spec) {
    // Stored raw, a page takes its full size in the file: 200 x 150 x 4 bytes is 120000 for the
    // first TIFF page, so a parser following the pages has to move far through the file.
    spec.attribute("compression", "none");
    return spec;
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const Written& w, std::ostream* os) { *os << w.name; }

const OIIO::TypeDesc U8 = OIIO::TypeDesc::UINT8, U16 = OIIO::TypeDesc::UINT16,
                     HALF = OIIO::TypeDesc::HALF, FLOAT = OIIO::TypeDesc::FLOAT;

const std::vector<Written>& Files() {
    static const std::vector<Written> files = {
        {"png_gray", "png", {Spec(37, 19, 1, U8)}, 1},
        {"png_rgba_16_bits", "png", {Spec(301, 203, 4, U16)}, 1},
        {"jpeg_gray", "jpg", {Spec(37, 19, 1, U8)}, 1},
        // Hundreds of kilobytes of entropy-coded data to walk past.
        {"jpeg_large", "jpg", {Spec(400, 300, 3, U8)}, 1},
        {"jpeg_progressive", "jpg", {Spec(400, 300, 3, U8, {{"jpeg:progressive", 1}})}, 1},
        {"tiff_pages",
         "tif",
         {Uncompressed(Spec(200, 150, 4, U8)), Uncompressed(Spec(50, 7, 1, FLOAT)),
          Uncompressed(Spec(90, 260, 3, U16))},
         3},
        {"bigtiff_pages",
         "tif",
         {Spec(37, 19, 4, U8, {{"tiff:bigtiff", 1}}), Spec(20, 30, 2, U16, {{"tiff:bigtiff", 1}})},
         2},
        {"openexr_parts",
         "exr",
         {Placed(Spec(37, 19, 4, HALF), -5, 3), Placed(Spec(20, 30, 1, FLOAT), 0, 0)},
         2},
        {"bmp_rgb", "bmp", {Spec(37, 19, 3, U8)}, 1},
        {"bmp_rgba", "bmp", {Spec(37, 19, 4, U8)}, 1},
        // The screen, then each frame.
        {"gif_frames", "gif", {Spec(37, 19, 4, U8), Spec(37, 19, 4, U8), Spec(37, 19, 4, U8)}, 4},
        // As listed, then as its data's header says.
        {"ico", "ico", {Spec(37, 19, 4, U8)}, 2},
        {"dpx_rgb_16_bits", "dpx", {Spec(37, 19, 3, U16)}, 1},
        {"dpx_rgba_10_bits", "dpx", {Spec(37, 19, 4, U16, {{"oiio:BitsPerSample", 10}})}, 1},
        {"targa_rgba", "tga", {Spec(37, 19, 4, U8)}, 1},
        {"targa_gray", "tga", {Spec(37, 19, 1, U8)}, 1},
    };
    return files;
}

// Returns void because the ASSERT macros return from the function they stand in. Images go out in
// the order of `specs`, the order in which the test seeks through them later.
void WriteImages(const std::string& path, const std::vector<OIIO::ImageSpec>& specs) {
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out) << OIIO::geterror();
    ASSERT_TRUE(specs.size() == 1 || out->supports("multiimage")) << path;
    // All specs are handed over at once, for formats that put every image's header ahead of the
    // pixels. This also makes the first image current, so the loop appends only from the second
    // on.
    ASSERT_TRUE(out->open(path, int(specs.size()), specs.data())) << out->geterror();
    for (size_t i = 0; i < specs.size(); ++i) {
        if (i > 0) ASSERT_TRUE(out->open(path, specs[i], OIIO::ImageOutput::AppendSubimage));
        OIIO::ImageBuf noise(specs[i]);
        // Noise compresses badly, which keeps the files large. The image's index is the seed, so
        // images differ from each other but are the same on every run.
        OIIO::ImageBufAlgo::noise(noise, "uniform", 0.0f, 1.0f, false, int(i));
        // The buffer was made from this spec, so its pixels are already in `specs[i].format`.
        ASSERT_TRUE(out->write_image(specs[i].format, noise.localpixels())) << out->geterror();
    }
    // Some of the data may be written only on closing, so a failure can first show here, and the
    // file must be complete before the parsers open it.
    ASSERT_TRUE(out->close()) << out->geterror();
}

class WrittenFile : public FolderTest, public testing::WithParamInterface<Written> {};

// What the readers make of every image, a claim gives: its size, no more channels
// and no wider samples; the first claim is the first image.
TEST_P(WrittenFile, ClaimsWhatTheReaderReads) {
    const Written& w = GetParam();
    const std::string path = Path(std::string("in.") + w.extension);
    WriteImages(path, w.images);
    std::vector<ClaimedImage> claims;
    ForEachClaim(path, ReaderFor(path), [&](const ClaimedImage& c) { claims.push_back(c); });
    // An exact count, since the search below would miss an extra claim. It is an ASSERT because
    // `claims[0]` is read next.
    ASSERT_EQ(claims.size(), w.claims);

    auto in = OIIO::ImageInput::open(path);
    ASSERT_TRUE(in) << OIIO::geterror();
    EXPECT_EQ(claims[0].width, in->spec().width);
    EXPECT_EQ(claims[0].height, in->spec().height);
    int images = 0;
    // Seeking past the last image fails, which ends the loop.
    for (int sub = 0; in->seek_subimage(sub, 0); ++sub, ++images) {
        const OIIO::ImageSpec& image = in->spec();
        // Looks through all claims instead of pairing them by index, because claims and images
        // need not match one to one: for the GIF, image 0 may be met by the screen's claim or by a
        // frame's.
        const bool claimed = std::any_of(claims.begin(), claims.end(), [&](const ClaimedImage& c) {
            return c.width == image.width && c.height == image.height &&
                   c.channels <= image.nchannels &&
                   DepthOf(ClaimedFormat(c)) <= DepthOf(image.format);
        });
        EXPECT_TRUE(claimed) << "image " << sub << ": " << image.width << "x" << image.height
                             << ", " << image.nchannels << " " << image.format;
    }
    // Without this, a reader that stopped early would leave images unchecked and the test would
    // still pass.
    EXPECT_EQ(images, int(w.images.size()));
}

INSTANTIATE_TEST_SUITE_P(Formats, WrittenFile, testing::ValuesIn(Files()),
                         [](const testing::TestParamInfo<Written>& info) {
                             // Becomes part of the test's name, so names in the table must be
                             // unique and made of letters, digits and underscores.
                             return info.param.name;
                         });

// A file read a window at a time gives the bytes memory gives, at and across the
// windows' edges, and neither reads past the end.
TEST_F(FolderTest, FileBytesAreTheBytesInMemory) {
    Bytes data(200000);
    // A fixed seed gives the same bytes on every run.
    std::mt19937 random(5);
    for (uint8_t& b : data) b = uint8_t(random());
    const std::string path = Path("bytes");
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before it is opened for reading.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    HeaderBytes file(fd, data.size());
    HeaderBytes memory(data);
    // Eight bytes from 65530 or 65535 straddle offset 65536, those from 131069 straddle 131072,
    // and those from 199992 end on the last byte. The final two positions go backwards, after
    // reads near the end.
    for (uint64_t at : {uint64_t(0), uint64_t(65530), uint64_t(65535), uint64_t(65536),
                        uint64_t(131069), uint64_t(199992), uint64_t(3), uint64_t(70000)}) {
        for (Order order : {Order::Little, Order::Big}) {
            EXPECT_EQ(file.u64(at, order), memory.u64(at, order)) << at;
            EXPECT_EQ(file.u32(at + 4, order), memory.u32(at + 4, order)) << at;
            EXPECT_EQ(file.u16(at + 6, order), memory.u16(at + 6, order)) << at;
        }
        // The byte looked for stands at `at + 7`, so a match exists there or earlier; from 199992
        // that is the last byte at the latest.
        EXPECT_EQ(file.find(at, data[at + 7]), memory.find(at, data[at + 7])) << at;
    }
    EXPECT_EQ(memory.find(0, data[150000]), file.find(0, data[150000]));
    EXPECT_EQ(memory.u8(199999), data[199999]);
    // Offset 199999 is the last byte, so it can be read alone, but a two-byte read needs one byte
    // more than there is.
    EXPECT_THROW(file.u16(199999, Order::Little), CutShort);
    EXPECT_THROW(memory.u16(199999, Order::Little), CutShort);
    // 2^63 does not fit a signed 64-bit offset, so it has to be refused as an unsigned position.
    EXPECT_THROW(file.u8(uint64_t(1) << 63), CutShort);
    close(fd);
}

// Headers no writer makes, by hand.
void Put(Bytes& b, size_t at, uint64_t v, int bytes, bool big = false) {
    // Grows the buffer with zeros and never shortens it, so gaps between writes read as 0 and the
    // furthest write sets the length.
    if (b.size() < at + bytes) b.resize(at + bytes);
    // Little-endian puts the lowest byte first. With `big`, 5000 (0x1388) in four bytes becomes 00
    // 00 13 88.
    for (int k = 0; k < bytes; ++k) b[at + k] = uint8_t(v >> (8 * (big ? bytes - 1 - k : k)));
}

// A little-endian TIFF of one directory: width, length, and the next directory at `next`.
Bytes TiffPointingAt(uint32_t next) {
    Bytes t = {'I', 'I', 42, 0};
    // The directory starts at offset 8: a two-byte entry count, two entries of 12 bytes at 10 and
    // 22, then the next directory's offset at 34, 38 bytes in all. Width 7 is stored as a 16-bit
    // value and length 9 as a 32-bit one, so both types get read. `next` = 8 leads back to this
    // same directory.
    Put(t, 4, 8, 4);
    Put(t, 8, 2, 2);
    Put(t, 10, 256, 2), Put(t, 12, 3, 2), Put(t, 14, 1, 4), Put(t, 18, 7, 2);
    Put(t, 22, 257, 2), Put(t, 24, 4, 2), Put(t, 26, 1, 4), Put(t, 30, 9, 4);
    Put(t, 34, next, 4);
    return t;
}

Bytes JpegSegment(uint8_t code, const Bytes& body) {
    // The length counts its own two bytes but not the marker: a body of 9 bytes gives 11. It is a
    // 16-bit field, so a body can hold at most 65533 bytes.
    Bytes s = {0xff, code, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)};
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

Bytes FrameHeader(uint16_t width, uint16_t height) {
    // Height comes before width in a frame header.
    return JpegSegment(0xc0, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                              uint8_t(width), 1, 1, 0x11, 0});
}

Bytes Jpeg(std::initializer_list<Bytes> parts) {
    // Adds only the start marker. A case passes the end marker itself, so it can leave it out or
    // put more segments after it.
    Bytes j = {0xff, 0xd8};
    for (const Bytes& p : parts) j.insert(j.end(), p.begin(), p.end());
    return j;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `sizes` is checked for refused headers too: claims handed over before the parser threw still
// count. A null `refused` means the parser must finish without throwing.
struct HandMade {
    const char* name;
    void (*parse)(HeaderBytes&, const Claim&);
    Bytes bytes;
    std::vector<std::pair<int64_t, int64_t>> sizes;  // claimed, in order
    const char* refused = nullptr;                   // the HeaderError, or "cut short"
};

void PrintTo(const HandMade& h, std::ostream* os) { *os << h.name; }

const std::vector<HandMade>& HandMadeHeaders() {
    // Entropy-coded data holding stuffed 0xff bytes and a restart marker.
    const Bytes scan =
        Concat(JpegSegment(0xda, {1, 1, 0, 0, 63, 0}), {0x12, 0xff, 0x00, 0xc0, 0xff, 0xd0, 0x34});
    // An EXIF thumbnail: a whole JPEG inside the APP1 segment.
    const Bytes thumbnail = JpegSegment(0xe1, Jpeg({FrameHeader(60000, 60000), {0xff, 0xd9}}));
    // In `scan`, 0xc0, the code of a frame header, follows a stuffed 0xff 0x00 and must be passed
    // over as data. A next TIFF directory at 4000, past the end, just ends the walk and keeps 7 x
    // 9, while a first directory at the same offset (0x0fa0) is refused. The cut GIF announces a
    // color table and ends inside it, yet its screen's claim stands and nothing is thrown.
    static const std::vector<HandMade> headers = {
        {"tiff_directory_pointing_at_itself", ClaimsOfTiff, TiffPointingAt(8), {{7, 9}}},
        {"tiff_next_directory_past_the_end", ClaimsOfTiff, TiffPointingAt(4000), {{7, 9}}},
        {"tiff_first_directory_past_the_end",
         ClaimsOfTiff,
         {'I', 'I', 42, 0, 0xa0, 0x0f, 0, 0},
         {},
         "cut short"},
        {"jpeg_thumbnail_skipped",
         ClaimsOfJpeg,
         Jpeg({thumbnail, FrameHeader(640, 480), scan, {0xff, 0xd9}}),
         {{640, 480}}},
        {"jpeg_every_frame_header",
         ClaimsOfJpeg,
         Jpeg({FrameHeader(64, 48), scan, FrameHeader(30000, 30000), scan}),
         {{64, 48}, {30000, 30000}}},
        {"jpeg_nothing_after_the_end",
         ClaimsOfJpeg,
         Jpeg({FrameHeader(64, 48), scan, {0xff, 0xd9}, FrameHeader(30000, 30000)}),
         {{64, 48}}},
        {"jpeg_without_a_frame_header",
         ClaimsOfJpeg,
         Jpeg({scan, {0xff, 0xd9}}),
         {},
         "the JPEG file holds no frame header"},
        {"jpeg_cut_in_its_frame_header",
         ClaimsOfJpeg,
         {0xff, 0xd8, 0xff, 0xc0, 0, 17, 8, 1},
         {},
         "cut short"},
        {"gif_frame_outside_the_screen",
         ClaimsOfGif,
         {'G', 'I',  'F', '8',  '9',  'a',  16,   0,    16, 0, 0, 0, 0, 0x2c,
          0,   0xff, 0,   0xff, 0xff, 0xff, 0xff, 0xff, 0,  2, 1, 0, 0, 0x3b},
         {{16, 16}, {65535, 65535}}},
        {"gif_cut_after_its_screen",
         ClaimsOfGif,
         {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0x80, 0, 0, 1, 2},
         {{16, 16}}},
        {"openexr_attribute_past_the_end",
         ClaimsOfOpenExr,
         Concat({0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0, 'c', 0, 's', 't', 'r', 'i', 'n', 'g', 0},
                {0xf0, 0xff, 0xff, 0x7f, 'x'}),
         {},
         "cut short"},
        {"dpx_user_data_past_the_end",
         ClaimsOfDpx,
         [] {
             // This magic marks a big-endian file, hence the big-endian size at offset 32. Writing
             // a zero at 2047 makes the file 2048 bytes long, the size the message names.
             Bytes d = {'S', 'D', 'P', 'X'};
             Put(d, 32, 5000, 4, true);
             Put(d, 2047, 0, 1);
             return d;
         }(),
         {},
         "the DPX header claims 5000 bytes of user data in a file of 2048"},
    };
    return headers;
}

class HandMadeHeader : public testing::TestWithParam<HandMade> {};

TEST_P(HandMadeHeader, ClaimsOrRefuses) {
    const HandMade& h = GetParam();
    HeaderBytes bytes(h.bytes);
    std::vector<std::pair<int64_t, int64_t>> sizes;
    std::string refused;
    try {
        // Collects as the parser runs, so the sizes claimed before an exception are kept.
        h.parse(bytes, [&](const ClaimedImage& c) { sizes.emplace_back(c.width, c.height); });
    } catch (const CutShort&) {
        // This handler stands first, so running out of bytes is told apart by type, whatever text
        // the exception carries. Other header errors are compared by their exact message.
        refused = "cut short";
    } catch (const HeaderError& e) {
        refused = e.what();
    }
    EXPECT_EQ(sizes, h.sizes);
    // A null pointer cannot be compared with a string, so "no refusal" is turned into the empty
    // string that `refused` keeps when nothing was thrown.
    EXPECT_EQ(refused, h.refused ? h.refused : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HandMadeHeader, testing::ValuesIn(HandMadeHeaders()),
                         [](const testing::TestParamInfo<HandMade>& info) {
                             return info.param.name;
                         });

}  // namespace
