// What the effect does not change reaches the output as it was: channels beside
// the color, layers, parts and pages, colour under alpha 0, the picture beyond the
// frame's edge, the data window's place; and the channel and part inputs that
// cannot be mapped are refused on one line.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "tests/cli/run_command.h"
#include "tests/cli/test_images.h"

namespace {

// Exit status for a run refused because of what its input holds, or because the output cannot take
// that input. kUsage is for refusals that the arguments alone decide, such as an unknown option or
// a format that cannot be written.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Writes the parts; each header says its channels, type and windows.
void WriteParts(const std::string& path, const std::vector<Part>& parts) {
    // The extension of the path picks the writer. A null result leaves its reason in
    // OIIO::geterror(), which is why the message at the end has two sources.
    auto out = OIIO::ImageOutput::create(path);
    std::vector<OIIO::ImageSpec> layouts;
    for (const Part& p : parts) layouts.push_back(p.layout);
    // OpenEXR needs the header of every part before the first pixel, so all layouts are handed
    // over at once, even though the parts are then written one by one.
    bool ok = out && out->open(path, int(layouts.size()), layouts.data());
    for (size_t i = 0; ok && i < parts.size(); ++i) {
        // The open above already stands at part 0, so only later parts need AppendSubimage. The
        // samples are handed over as floats, and OpenImageIO converts them to the type each layout
        // names. The first failure ends the loop with ok false.
        ok = (i == 0 || out->open(path, layouts[i], OIIO::ImageOutput::AppendSubimage)) &&
             out->write_image(OIIO::TypeDesc::FLOAT, parts[i].values.data());
    }
    // ASSERT_TRUE returns from this function only, which must therefore return void. After a
    // failed write the calling test runs on with the failure recorded. close() is part of the
    // check because a writer may still have data to put out.
    ASSERT_TRUE(ok && out->close()) << path << ": " << (out ? out->geterror() : OIIO::geterror());
}

// A part of `names` channels, each sample from fn(x, y, channel).
template <typename Fn>
Part MakePart(int width, int height, std::vector<std::string> names, OIIO::TypeDesc type, Fn fn) {
    // Samples go in row by row from the top, with the channels of a pixel side by side, the order
    // write_image expects. Each value is narrowed to float here, whatever type the file stores.
    Part p{OIIO::ImageSpec(width, height, int(names.size()), type), {}};
    p.layout.channelnames = names;
    // Only a channel named exactly "A" counts. For "beauty.A" or "alpha" the index stays -1, and
    // the command has to find the matte by its name.
    const auto a = std::find(names.begin(), names.end(), "A");
    p.layout.alpha_channel = a == names.end() ? -1 : int(a - names.begin());
    // With this set, writers of formats that store straight alpha, such as PNG and TIFF, take the
    // samples as they are instead of dividing the colour by alpha first.
    p.layout.attribute("oiio:UnassociatedAlpha", 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < int(names.size()); ++c) p.values.push_back(float(fn(x, y, c)));
        }
    }
    return p;
}

// A disc of radius 6 in 16 x 16, soft at its edge.
double Disc(int x, int y) { return std::clamp(6.5 - std::hypot(x - 7.5, y - 7.5), 0.0, 1.0); }

std::vector<std::string> Names(const Part& p) { return p.layout.channelnames; }

// Counts newline characters, so a message that does not end its line would count as 0, and a test
// expecting one line would fail on it.
int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// The tests hand bare file names to RunMattrim together with folder(), and reach the same files
// themselves through Path().
class Carried : public FolderTest {};

// Chokes a picture that has a depth channel and a second layer beside its colour, then counts
// changed samples separately for the matte and for the carried channels. The first count must not
// be 0, or the second would prove nothing.
TEST_F(Carried, ChannelsBesideTheColorUnderTheirNames) {
    const std::vector<std::string> names{"R", "G",         "B",         "A",
                                         "Z", "diffuse.R", "diffuse.G", "diffuse.B"};
    const Part in = MakePart(16, 16, names, OIIO::TypeDesc::HALF, [](int x, int y, int c) {
        if (c == 3) return Disc(x, y);
        // Colour is premultiplied by the disc. The other channels step with channel, column and
        // row in sixteenths, which half holds exactly, from 0.5 up to 3.6875, so a swapped
        // channel, a shift by one pixel or a clamp to 1 would show.
        return c < 3 ? 0.5 * Disc(x, y) : 0.125 * (c + x) + 0.0625 * y;
    });
    WriteParts(Path("in.exr"), {in});
    const CommandResult r =
        RunMattrim(folder(), {"render", "in.exr", "-o", "out.exr", "--choke", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Part out = ReadParts(Path("out.exr")).at(0);
    // The input is read back instead of using `in`: half rounds the disc's samples, and the order
    // of channels in an EXR file is not the order they were given in. Both sides of each
    // comparison have then gone through the same storage.
    const Part read = ReadParts(Path("in.exr")).at(0);
    EXPECT_EQ(Names(out), Names(read));
    int changed_alpha = 0, changed_other = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            for (int c = 0; c < 8; ++c) {
                const std::string& name = read.layout.channelnames[c];
                // R, G, B and A are not carried, and only A is counted besides the carried ones.
                // rfind with position 0 tests whether the name starts with the prefix.
                const bool carried = name == "Z" || name.rfind("diffuse.", 0) == 0;
                if (carried) changed_other += out.at(x, y, c) != read.at(x, y, c);
                if (name == "A") changed_alpha += out.at(x, y, c) != read.at(x, y, c);
            }
        }
    }
    EXPECT_GT(changed_alpha, 0) << "the choke moved the matte";
    EXPECT_EQ(changed_other, 0);

    // PNG has room for four channels at most. The run still succeeds, and the channels left out
    // are named on a single line.
    const CommandResult png =
        RunMattrim(folder(), {"render", "in.exr", "-o", "out.png", "--choke", "3"});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(Lines(png.err), 1) << png.err;
    EXPECT_NE(png.err.find("not written: Z, diffuse.R, diffuse.G, diffuse.B"), std::string::npos)
        << png.err;
}

// 32-bit object IDs as renderers hash them: nearly all above 2^24, where float rounds.
uint32_t IdAt(int x, int y) { return uint32_t(x * 16 + y + 1) * 2654435761u; }

// Parts of half R, G, B, A (a soft disc) and a uint32 "id", the samples in their own
// types: no tool writes chosen 32-bit values.
void WriteIds(const std::string& path, int parts) {
    OIIO::ImageSpec layout(16, 16, 5, OIIO::TypeDesc::HALF);
    layout.channelnames = {"R", "G", "B", "A", "id"};
    // Types per channel override the HALF given to the constructor. The list needs one entry for
    // each channel, here four halves and then the uint32.
    layout.channelformats.assign(4, OIIO::TypeDesc::HALF);
    layout.channelformats.push_back(OIIO::TypeDesc::UINT32);
    layout.alpha_channel = 3;
    // Raw bytes in the machine's byte order, packed without padding: 4 x 2 bytes of half and 4
    // bytes of ID make 12 bytes a pixel, 3072 for a part.
    std::vector<unsigned char> samples;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            for (int c = 0; c < 4; ++c) {
                const float v = float(Disc(x, y) * (c == 3 ? 1.0 : 0.25 * (c + 1)));
                unsigned char half[2];
                OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, &v, OIIO::TypeDesc::HALF, half);
                samples.insert(samples.end(), half, half + 2);
            }
            // The IDs of the 256 pixels all differ, since the multiplier is odd and the product
            // wraps at 2^32. The first is 2654435761; passed through a float it would come back as
            // 2654435840, because floats of that size lie 256 apart.
            const uint32_t id = IdAt(x, y);
            const auto* bytes = reinterpret_cast<const unsigned char*>(&id);
            samples.insert(samples.end(), bytes, bytes + 4);
        }
    }
    const std::vector<OIIO::ImageSpec> layouts(parts, layout);
    auto out = OIIO::ImageOutput::create(path);
    bool ok = out && out->open(path, parts, layouts.data());
    for (int i = 0; ok && i < parts; ++i) {
        // As in WriteParts, part 0 is already open. TypeDesc::UNKNOWN says that the buffer holds
        // each channel in its own type from the layout, so nothing is converted and the IDs do not
        // pass through float.
        ok = (i == 0 || out->open(path, layouts[i], OIIO::ImageOutput::AppendSubimage)) &&
             out->write_image(OIIO::TypeDesc::UNKNOWN, samples.data());
    }
    ASSERT_TRUE(ok && out->close()) << path << ": " << (out ? out->geterror() : OIIO::geterror());
}

// The IDs of every part that differ from IdAt, read as the file stores them (-1: not uint).
std::vector<int> ChangedIds(const std::string& path) {
    // One entry for each part in file order. A file that cannot be opened gives an empty list and
    // a lost part a shorter one, so comparing with {0, 0} catches both as well as changed values.
    std::vector<int> changed;
    auto in = OIIO::ImageInput::open(path);
    // seek_subimage returns false past the last part, which ends the loop without knowing the
    // count beforehand.
    for (int sub = 0; in && in->seek_subimage(sub, 0); ++sub) {
        const int id = in->spec().channelindex("id");
        if (id < 0 || in->spec().channelformat(id) != OIIO::TypeDesc::UINT32) {
            changed.push_back(-1);
            continue;
        }
        // Sized for the 16 x 16 parts that WriteIds makes; the output must keep that size for this
        // helper to be used on it.
        std::vector<uint32_t> ids(16 * 16);
        // Reads the one channel from id up to but not including id + 1 as UINT32. ReadParts will
        // not do here, because a Part keeps its samples as floats and would round the IDs itself.
        EXPECT_TRUE(in->read_image(sub, 0, id, id + 1, OIIO::TypeDesc::UINT32, ids.data()));
        int differ = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) differ += ids[size_t(y) * 16 + x] != IdAt(x, y);
        }
        changed.push_back(differ);
    }
    return changed;
}

TEST_F(Carried, IdChannelsKeepEveryValue) {
    WriteIds(Path("ids.exr"), 2);
    // Checks the input file first, so a later difference comes from the command and not from
    // writing or reading the test's own file.
    ASSERT_EQ(ChangedIds(Path("ids.exr")), (std::vector<int>{0, 0}));
    for (const char* choke : {"0", "5"}) {
        const CommandResult r =
            RunMattrim(folder(), {"render", "ids.exr", "-o", "out.exr", "--choke", choke});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ChangedIds(Path("out.exr")), (std::vector<int>{0, 0})) << "Choke Matte " << choke;
    }
}

TEST_F(Carried, LayerOfTheColorKeepsItsNames) {
    // Stored as FLOAT, so the samples survive the file unrounded and the output can be compared
    // with `in` directly.
    const Part in =
        MakePart(16, 16, {"beauty.R", "beauty.G", "beauty.B", "beauty.A"}, OIIO::TypeDesc::FLOAT,
                 [](int x, int y, int c) { return c == 3 ? Disc(x, y) : 0.25 * c; });
    WriteParts(Path("in.exr"), {in});
    const CommandResult r =
        RunMattrim(folder(), {"render", "in.exr", "-o", "out.exr", "--choke", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Part out = ReadParts(Path("out.exr")).at(0);
    EXPECT_EQ(Names(out), Names(in));
    // Pixel (2, 7) is the leftmost of its row inside the disc: its centre lies 5.52 from the
    // middle, giving alpha 6.5 - 5.52 = 0.98, while its left neighbour is already 0. A choke of 3
    // must lower it.
    EXPECT_LT(out.at(2, 7, 3), in.at(2, 7, 3)) << "beauty.A is the matte choked";
}

// Colour and alpha as compositing tools spell them: the matte found and choked, the
// names kept, and an alpha the output adds spelled as the colour is.
TEST_F(Carried, AlphaSpelledAsToolsSpellIt) {
    const std::vector<std::vector<std::string>> spellings{
        {"beauty.R", "beauty.G", "beauty.B", "beauty.alpha"},
        {"r", "g", "b", "a"},
        {"beauty.red", "beauty.green", "beauty.blue", "beauty.alpha"},
        {"Red", "Green", "Blue", "Alpha"},
    };
    for (const auto& names : spellings) {
        SCOPED_TRACE(names.back());
        Part in = MakePart(16, 16, names, OIIO::TypeDesc::HALF,
                           [](int x, int y, int c) { return c == 3 ? Disc(x, y) : 0.25 * c; });
        in.layout.alpha_channel = -1;  // found by its name alone
        WriteParts(Path("in.exr"), {in});
        const CommandResult r =
            RunMattrim(folder(), {"render", "in.exr", "-o", "out.exr", "--choke", "3"});
        ASSERT_EQ(r.status, 0) << r.err;
        // An empty error stream shows that no channel was reported as left out, which a layer name
        // or spelling not understood could cause.
        EXPECT_EQ(r.err, "");
        const Part out = ReadParts(Path("out.exr")).at(0);
        EXPECT_EQ(Names(out), names);
        EXPECT_LT(out.at(2, 7, 3), ReadParts(Path("in.exr")).at(0).at(2, 7, 3)) << "choked";
    }
    // The input has three channels and no choke is asked for, yet a fourth is expected in the
    // output. Its name needs both the layer's prefix and the long spelling, so neither "A" nor
    // "beauty.A" would pass.
    const Part opaque = MakePart(8, 8, {"beauty.red", "beauty.green", "beauty.blue"},
                                 OIIO::TypeDesc::HALF, [](int, int, int c) { return 0.25 * c; });
    WriteParts(Path("opaque.exr"), {opaque});
    ASSERT_EQ(RunMattrim(folder(), {"render", "opaque.exr", "-o", "out.exr"}).status, 0);
    EXPECT_EQ(
        Names(ReadParts(Path("out.exr")).at(0)),
        (std::vector<std::string>{"beauty.red", "beauty.green", "beauty.blue", "beauty.alpha"}));
}

// Parts holding depth or a matte before the colour: the part with colour and alpha
// is the one choked, wherever it sits; a part of A alone is a matte to choke; a
// part of Z alone is never gray; parts tagged by view are each choked, the depth
// between them carried.
TEST_F(Carried, ThePictureIsFoundAmongTheParts) {
    const auto part = [](std::vector<std::string> names, const char* name,
                         const char* view = nullptr) {
        Part p = MakePart(16, 16, names, OIIO::TypeDesc::FLOAT, [&](int x, int y, int c) {
            // Depth starts at 3, outside the range of a matte, so treating it as gray or clamping
            // it to 1 would change every sample.
            return names[c] == "Z" ? 3.0 + x : names[c] == "A" ? Disc(x, y) : 0.2 * (c + 1);
        });
        // OpenEXR requires the parts of one file to have different names.
        p.layout.attribute("name", name);
        // Without a view the attribute is left out altogether, so that only the left and right
        // parts are tagged as views.
        if (view) p.layout.attribute("view", view);
        return p;
    };
    const Part depth = part({"Z"}, "depth"), matte = part({"A"}, "matte"),
               rgba = part({"R", "G", "B", "A"}, "rgba"),
               left = part({"R", "G", "B", "A"}, "left", "left"),
               right = part({"R", "G", "B", "A"}, "right", "right");
    // Each row gives the parts in file order and the indices of those expected to be choked. The
    // first two put depth, then depth and a matte, ahead of the colour; the third has no colour at
    // all; the last has two views, both choked.
    const struct {
        std::vector<Part> parts;
        std::vector<size_t> choked;
    } rows[] = {{{depth, rgba}, {1}},
                {{depth, matte, rgba}, {2}},
                {{matte, depth}, {0}},
                {{left, depth, right}, {0, 2}}};
    for (const auto& row : rows) {
        SCOPED_TRACE("first part choked " + std::to_string(row.choked.front()));
        WriteParts(Path("in.exr"), row.parts);
        for (const char* view : {"final", "matte"}) {
            const CommandResult r = RunMattrim(
                folder(), {"render", "in.exr", "-o", "out.exr", "--choke", "3", "--view", view});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<Part> in = ReadParts(Path("in.exr")),
                                    out = ReadParts(Path("out.exr"));
            ASSERT_EQ(out.size(), in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                EXPECT_EQ(Names(out[i]), Names(in[i])) << "part " << i;
                const int a = in[i].layout.channelindex("A");
                // A part that is not choked must match sample for sample in either view. In the
                // matte view a part with four channels is checked by its names only, as its alpha
                // is not assumed to hold the result there; a part of A alone is checked in both
                // views.
                if (std::find(row.choked.begin(), row.choked.end(), i) == row.choked.end()) {
                    EXPECT_EQ(out[i].values, in[i].values) << "part " << i;
                } else if (std::string(view) == "final" || in[i].layout.nchannels == 1) {
                    EXPECT_LT(out[i].at(2, 7, a), in[i].at(2, 7, a)) << view;
                    // The middle of the disc is more than 5 pixels inside the edge, so a choke of
                    // 3 has to leave it opaque. This catches a matte that was merely dimmed or
                    // emptied.
                    EXPECT_GT(out[i].at(7, 7, a), 0.99f) << view << ": the inside stays";
                }
            }
        }
    }
}

// The same two pictures are written as parts of an EXR and as pages of a TIFF. The first must
// change under the choke and the second must come out equal to what was read.
TEST_F(Carried, FurtherPartsAndPagesUnchanged) {
    auto make = [](const char* name, double level) {
        Part p = MakePart(16, 16, {"R", "G", "B", "A"}, OIIO::TypeDesc::HALF,
                          [=](int x, int y, int c) { return c == 3 ? Disc(x, y) : level; });
        p.layout.attribute("name", name);
        return p;
    };
    WriteParts(Path("in.exr"), {make("main", 0.5), make("second", 0.25)});
    WriteParts(Path("in.tif"), {make("main", 0.5), make("second", 0.25)});
    for (const char* file : {"in.exr", "in.tif"}) {
        SCOPED_TRACE(file);
        // The output takes the input's extension, because only a format that holds several images
        // can show that the second one was carried.
        const std::string out_name =
            std::string("out") + std::filesystem::path(file).extension().string();
        const CommandResult r =
            RunMattrim(folder(), {"render", file, "-o", out_name, "--choke", "4"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto in = ReadParts(Path(file));
        const auto out = ReadParts(Path(out_name));
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1].values, in[1].values);
        EXPECT_NE(out[0].values, in[0].values);
    }
    // A picture that would only be carried is dropped with a message, and the run succeeds. Two
    // stereo views into a PNG fail instead, as the row stereo_into_one_image in BadChannels
    // checks.
    const CommandResult png = RunMattrim(folder(), {"render", "in.exr", "-o", "one.png"});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_NE(png.err.find("holds one image"), std::string::npos) << png.err;
}

// Glows: premultiplied colour under alpha 0 survives where the matte stays 0, and
// a tiny alpha gives no infinite colour.
TEST_F(Carried, ColourUnderZeroAlphaAndTinyAlpha) {
    const Part glow = MakePart(8, 8, {"R", "G", "B", "A"}, OIIO::TypeDesc::HALF,
                               [](int, int, int c) { return c == 3 ? 0.0 : 0.5; });
    WriteParts(Path("glow.exr"), {glow});
    ASSERT_EQ(RunMattrim(folder(), {"render", "glow.exr", "-o", "out.exr"}).status, 0);
    // 0 and 0.5 are exact in half, so the output can be compared with the values in memory without
    // reading the input back.
    EXPECT_EQ(ReadParts(Path("out.exr")).at(0).values, glow.values);

    // 1e-45 becomes the smallest positive float, about 1.4e-45. Dividing 0.2 by it gives about
    // 1.4e44, beyond the float maximum of 3.4e38, so a plain division by alpha would yield
    // infinity. Half could not hold such an alpha, hence FLOAT.
    const Part tiny = MakePart(4, 4, {"R", "G", "B", "A"}, OIIO::TypeDesc::FLOAT,
                               [](int, int, int c) { return c == 3 ? 1e-45 : 0.2; });
    WriteParts(Path("tiny.exr"), {tiny});
    for (const char* choke : {"0", "-3"}) {
        ASSERT_EQ(RunMattrim(folder(), {"render", "tiny.exr", "-o", "t.exr", "--choke", choke,
                                        "--depth", "32"})
                      .status,
                  0);
        const std::vector<Part> out = ReadParts(Path("t.exr"));
        // isfinite turns down NaN as well as infinity, so an infinite colour multiplied by a zero
        // alpha would be caught too.
        for (float v : out.at(0).values) EXPECT_TRUE(std::isfinite(v)) << choke;
    }
}

// A 20 x 20 box at 40,40 in a 100 x 100 picture, spread: the data window grows
// by the effect's reach and the spread lies outside the box.
TEST_F(Carried, DataWindowGrowsWithTheSpread) {
    Part box = MakePart(20, 20, {"R", "G", "B", "A"}, OIIO::TypeDesc::HALF,
                        [](int, int, int) { return 1.0; });
    // x and y place the data window, which holds the stored pixels; the full_ fields describe the
    // whole picture. The box covers 40 to 59 both ways and touches no edge of the picture.
    box.layout.x = box.layout.y = 40;
    box.layout.full_x = box.layout.full_y = 0;
    box.layout.full_width = box.layout.full_height = 100;
    WriteParts(Path("box.exr"), {box});
    ASSERT_EQ(
        RunMattrim(folder(), {"render", "box.exr", "-o", "spread.exr", "--choke", "-4"}).status, 0);
    const Part out = ReadParts(Path("spread.exr")).at(0);
    // The window must grow to the left and in width, yet stay inside the picture's 0 to 100.
    EXPECT_LT(out.layout.x, 40);
    EXPECT_GE(out.layout.x, 0);
    EXPECT_GT(out.layout.width, 20);
    EXPECT_LE(out.layout.x + out.layout.width, 100);
    // at() counts from the corner of the data window, so picture coordinates have the window's
    // origin taken off. This is picture pixel (38, 50), two to the left of the box and halfway
    // down: with a window starting at 30 it would be column 8.
    EXPECT_GT(out.at(40 - out.layout.x - 2, 50 - out.layout.y, 3), 0.5) << "spread beyond the box";
    ASSERT_EQ(RunMattrim(folder(), {"render", "box.exr", "-o", "choke.exr", "--choke", "4"}).status,
              0);
    const Part choked = ReadParts(Path("choke.exr")).at(0);
    int outside = 0;  // outside the data window the picture stays transparent
    for (int y = 0; y < choked.layout.height; ++y) {
        for (int x = 0; x < choked.layout.width; ++x) {
            // Back to picture coordinates, since the output's window need not be the box's own.
            // Counting alpha outside the box holds for whatever window the command chooses.
            const int px = x + choked.layout.x, py = y + choked.layout.y;
            const bool in_box = px >= 40 && px < 60 && py >= 40 && py < 60;
            outside += !in_box && choked.at(x, y, 3) != 0;
        }
    }
    EXPECT_EQ(outside, 0);
}

// Overscan into TIFF, which places pixels only from 0,0 on: cropped there, in place.
TEST_F(Carried, NegativeOriginCroppedInPlace) {
    // Colour rises by 0.01 a pixel along the rows, so each pixel has its own value and a shift
    // cannot go unnoticed. Alpha is 1, which keeps any conversion between straight and
    // premultiplied colour from altering it.
    Part over = MakePart(30, 30, {"R", "G", "B", "A"}, OIIO::TypeDesc::FLOAT,
                         [](int x, int y, int c) { return c == 3 ? 1.0 : 0.01 * (x + 30 * y); });
    // The stored pixels cover -10 to 19 and the picture 0 to 19, so the crop takes ten columns and
    // ten rows off the top left.
    over.layout.x = over.layout.y = -10;
    over.layout.full_x = over.layout.full_y = 0;
    over.layout.full_width = over.layout.full_height = 20;
    WriteParts(Path("over.exr"), {over});
    const CommandResult r = RunMattrim(folder(), {"render", "over.exr", "-o", "out.tif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("cropped"), std::string::npos) << r.err;
    const Part out = ReadParts(Path("out.tif")).at(0);
    EXPECT_EQ(out.layout.x, 0);
    EXPECT_EQ(out.layout.width, 20);
    // Picture pixel (0, 0) is stored sample (10, 10), worth 0.01 x (10 + 30 x 10) = 3.1. A picture
    // moved to the origin instead of cropped would show 0 here.
    EXPECT_FLOAT_EQ(out.at(0, 0, 0), over.at(10, 10, 0)) << "the pixel at 0,0 is still at 0,0";
}

// An opaque plate's border is the camera's edge, not the matte's.
TEST_F(Carried, PictureGoesOnBeyondItsEdge) {
    const Pixels plate = LevelGrid(24, 16, 255, false);
    Pixels opaque = plate;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) opaque.at(x, y, 3) = 1;
    }
    WriteFile(Path("plate.png"), opaque, OIIO::TypeDesc::UINT8);
    // With no --edge given, the picture counts as going on past its border. A fully opaque matte
    // then has no edge to choke, and every sample must stay the same.
    ASSERT_EQ(
        RunMattrim(folder(), {"render", "plate.png", "-o", "repeat.png", "--choke", "5"}).status,
        0);
    EXPECT_EQ(
        MaxDifference(ReadFile(Path("plate.png")).pixels, ReadFile(Path("repeat.png")).pixels), 0);
    ASSERT_EQ(RunMattrim(folder(), {"render", "plate.png", "-o", "edge.png", "--choke", "5",
                                    "--edge", "transparent"})
                  .status,
              0);
    // With a transparent surround the border is an edge of the matte, so the choke eats inward
    // from it. Column 0 at half height is far from the corners.
    EXPECT_LT(ReadFile(Path("edge.png")).pixels.at(0, 8, 3), 1);
}

// Both characters occur in patterns for frame numbers, and "%d" and "%o", contained in these
// names, are also printf conversions. The names must be taken literally for input and output, in
// folder names too.
TEST_F(Carried, PathsWithPercentAndHash) {
    WriteFile(Path("50%done.png"), LevelGrid(8, 6, 255, false), OIIO::TypeDesc::UINT8);
    std::filesystem::create_directory(Path("take#2"));
    WriteFile(Path("take#2/plate.png"), LevelGrid(8, 6, 255, false), OIIO::TypeDesc::UINT8);
    const CommandResult percent =
        RunMattrim(folder(), {"render", "50%done.png", "-o", "50%out.png"});
    EXPECT_EQ(percent.status, 0) << percent.err;
    EXPECT_TRUE(Exists("50%out.png"));
    const CommandResult hash =
        RunMattrim(folder(), {"render", "take#2/plate.png", "-o", "take#2/out#.png"});
    EXPECT_EQ(hash.status, 0) << hash.err;
    EXPECT_TRUE(Exists("take#2/out#.png"));
}

// A profile libpng refuses (its tag count runs past its size), carried from a TIFF,
// which does not check: the PNG is written without it, with one line.
TEST_F(Carried, RefusedProfileDropped) {
    // The size field and the signature agree with a profile of 200 bytes, which leaves the tag
    // count at odds with them: 50 entries of 12 bytes after the first 132 would end at byte 732.
    std::vector<unsigned char> icc(200, 0);
    icc[3] = 200;
    std::copy_n("mntrRGB XYZ ", 12, icc.begin() + 12);
    std::copy_n("acsp", 4, icc.begin() + 36);
    icc[131] = 50;
    Part in = MakePart(4, 4, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8,
                       [](int, int, int) { return 0.8; });
    in.layout.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(icc.size())),
                        icc.data());
    WriteParts(Path("in.tif"), {in});
    const CommandResult r = RunMattrim(folder(), {"render", "in.tif", "-o", "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("ICC profile"), std::string::npos) << r.err;
    EXPECT_EQ(ReadParts(Path("out.png")).at(0).layout.find_attribute("ICCProfile"), nullptr);
}

// GIF: OpenImageIO names alpha channel 5 of 4; it is found by its name.
TEST_F(Carried, GifAlphaByName) {
    // A GIF pixel is either transparent or opaque and its colours come from a palette, so alpha is
    // only 0 or 1 and colour has two levels. Nothing is lost to the format, and input and output
    // can be compared exactly.
    const Part in =
        MakePart(8, 8, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8,
                 [](int x, int y, int c) { return c == 3 ? (x + y) % 3 != 0 : (x < 4) * 1.0; });
    WriteParts(Path("in.gif"), {in});
    ASSERT_EQ(RunMattrim(folder(), {"render", "in.gif", "-o", "out.png"}).status, 0);
    EXPECT_EQ(ReadParts(Path("out.png")).at(0).values, ReadParts(Path("in.gif")).at(0).values);
}

// Inputs whose channels or parts cannot be mapped, and the messages about them.
struct BadRow {
    // Becomes the end of the test's name, so it must be unique among the rows and use only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    int status;
    // Text that must occur somewhere in the message, not the whole line.
    const char* says;
};

// GoogleTest finds this through BadRow's namespace and prints the row's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const BadRow& row, std::ostream* os) { *os << row.name; }

class BadChannels : public FolderTest, public ::testing::WithParamInterface<BadRow> {
protected:
    // Runs anew for each row and makes all the input files, though a row names at most one.
    // GoogleTest calls just this override, so the base class's SetUp has to be called from here.
    void SetUp() override {
        FolderTest::SetUp();
        WriteParts(Path("inks.exr"),
                   {MakePart(4, 4, {"ink0", "ink1", "ink2", "ink3", "ink4"}, OIIO::TypeDesc::HALF,
                             [](int, int, int) { return 0.5; })});
        WriteFile(Path("in.png"), LevelGrid(8, 6, 255, false), OIIO::TypeDesc::UINT8);
        // A folder with an image's extension, so that the name alone gives no reason to refuse it.
        std::filesystem::create_directory(Path("folder.png"));
        WriteParts(Path("depth.exr"), {MakePart(4, 4, {"Z"}, OIIO::TypeDesc::FLOAT,
                                                [](int, int, int) { return 0.5; })});
        // Stereo as one part of two views, and as two parts tagged by view.
        Part views =
            MakePart(4, 4, {"R", "G", "B", "A", "right.R", "right.G", "right.B", "right.A"},
                     OIIO::TypeDesc::HALF, [](int, int, int) { return 0.5; });
        // The same two names serve both stereo files. In the multiView attribute the first is the
        // default view, whose channels carry no prefix; those of the second start with "right.".
        const OIIO::ustring names[] = {OIIO::ustring("left"), OIIO::ustring("right")};
        views.layout.attribute("multiView", OIIO::TypeDesc(OIIO::TypeDesc::STRING, 2), names);
        WriteParts(Path("views.exr"), {views});
        std::vector<Part> eyes(2, MakePart(4, 4, {"R", "G", "B", "A"}, OIIO::TypeDesc::HALF,
                                           [](int, int, int) { return 0.5; }));
        for (int eye = 0; eye < 2; ++eye) {
            eyes[eye].layout.attribute("view", names[eye].string());
            eyes[eye].layout.attribute("name", names[eye].string());
        }
        WriteParts(Path("eyes.exr"), eyes);
        // Forty frames: each fits in 1M, together they do not.
        const Part frame = MakePart(64, 64, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8,
                                    [](int x, int y, int c) { return c == 3 ? Disc(x, y) : 0.5; });
        WriteParts(Path("frames.gif"), std::vector<Part>(40, frame));
        // Version 1: a Targa 2 file without its 26-byte footer, as older writers leave them.
        WriteFile(Path("v1.tga"), LevelGrid(8, 6, 255, false), OIIO::TypeDesc::UINT8);
        std::filesystem::resize_file(Path("v1.tga"),
                                     std::filesystem::file_size(Path("v1.tga")) - 26);
    }
};

TEST_P(BadChannels, OneLineAndNothingWritten) {
    const BadRow& row = GetParam();
    // Taken after SetUp and before the run, so any output or leftover file of a refused run makes
    // the comparison at the end fail.
    const auto before = Files();
    const CommandResult r = RunMattrim(folder(), row.args);
    EXPECT_EQ(r.status, row.status) << r.err;
    // The message must begin with the program's name; together with the count of one line this
    // rules out a usage text or a library's own message printed beside it.
    EXPECT_EQ(r.err.rfind("mattrim: ", 0), 0u) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    EXPECT_EQ(Files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadChannels,
    ::testing::Values(
        BadRow{"channels_with_no_color",
               {"render", "inks.exr", "-o", "out.exr"},
               kFailed,
               "inks.exr: channels ink0, ink1, ink2, ink3, ink4 hold no R, G, B, Y or A"},
        BadRow{"depth_alone",
               {"render", "depth.exr", "-o", "out.exr"},
               kFailed,
               "depth.exr: channels Z hold no R, G, B, Y or A"},
        BadRow{"stereo_in_one_part",
               {"render", "views.exr", "-o", "out.exr"},
               kFailed,
               "views.exr: the views left, right share one part"},
        BadRow{"stereo_into_one_image",
               {"render", "eyes.exr", "-o", "out.png"},
               kFailed,
               "out.png: png holds one image, and the input's 2 views are written together"},
        BadRow{"folder_as_input",
               {"render", "folder.png", "-o", "out.png"},
               kFailed,
               "folder.png: is a folder, not an image file"},
        BadRow{"unwritable_format", {"render", "in.png", "-o", "out.webp"}, kUsage, "WebP"},
        BadRow{"gif_loses_the_matte",
               {"render", "in.png", "-o", "out.gif"},
               kUsage,
               "-o 'out.gif': OpenImageIO 2.4's GIF writer stores no transparent index"},
        BadRow{"frames_together_over_the_memory_limit",
               {"render", "frames.gif", "-o", "out.tif", "--max-memory", "1M"},
               kFailed,
               "frames.gif: its 40 images together take"},
        BadRow{"targa_of_version_1",
               {"render", "v1.tga", "-o", "out.png"},
               kFailed,
               "v1.tga: a Targa file of version 1 (no TRUEVISION-XFILE footer)"},
        BadRow{"threads_not_a_number",
               {"render", "in.png", "-o", "out.png", "--threads", "abc"},
               kUsage,
               "--threads 'abc': expected a whole number"},
        BadRow{"unknown_option_first", {"--bogus"}, kUsage, "unknown option '--bogus'"},
        BadRow{"edge_unknown",
               {"render", "in.png", "-o", "out.png", "--edge", "mirror"},
               kUsage,
               "--edge 'mirror': expected repeat or transparent"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
