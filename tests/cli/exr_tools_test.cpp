// OpenEXR files as compositing tools hand them over, made and read back by other
// tools: oiiotool, maketx, exrmultiview, exrmultipart and exrheader. Each row makes
// its input in a folder, renders it, and runs checks that must succeed: most compare
// the render with the render of the plain R, G, B, A file the input was made from,
// through idiff, or read the output's header with exrheader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/run_command.h"
#include "tests/cli/test_images.h"

namespace {

// Soft squares of two colours, one under alpha 0 (colour above alpha at the edges):
// rgba.exr, the plain file, and its render at Choke Matte 3, rgba_out.exr.
constexpr const char* kPlain =
    "oiiotool --pattern checker:width=16:height=16:color1=0.5,0.25,0.125,1:"
    "color2=0.3,0.6,0.9,0 64x64 4 --chnames R,G,B,A --blur 7x7 -d half -o rgba.exr";

struct ToolRow {
    const char* name;
    // Shell commands, after kPlain, making in.exr; $MATTRIM is the command.
    std::vector<std::string> make;
    std::vector<std::string> args;  // mattrim render in.exr -o OUT ARGS
    int status;
    std::vector<std::string> checks;  // shell commands that must exit 0
    const char* says = "";            // on standard error, where the render fails
    const char* output = "out.exr";
};

void PrintTo(const ToolRow& row, std::ostream* os) { *os << row.name; }

class Tools : public FolderTest, public ::testing::WithParamInterface<ToolRow> {
protected:
    int Shell(const std::string& command) {
        return std::system(("cd '" + folder() + "' && MATTRIM='" MATTRIM_COMMAND "' && " + command +
                            " >/dev/null 2>&1")
                               .c_str());
    }
};

TEST_P(Tools, RenderedAsTheToolsSeeIt) {
    const ToolRow& row = GetParam();
    ASSERT_EQ(Shell(kPlain), 0) << kPlain;
    const CommandResult plain =
        RunMattrim(folder(), {"render", "rgba.exr", "-o", "rgba_out.exr", "--choke", "3"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const std::string& command : row.make) ASSERT_EQ(Shell(command), 0) << command;

    std::vector<std::string> args{"render", "in.exr", "-o", row.output};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const CommandResult r = RunMattrim(folder(), args);
    ASSERT_EQ(r.status, row.status) << r.err;
    if (row.status != 0) {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(row.output));
    }
    for (const std::string& check : row.checks) EXPECT_EQ(Shell(check), 0) << check;
}

// The right view: the plain file mirrored.
constexpr const char* kRight = "oiiotool rgba.exr --flop -o right.exr";

// The alpha of rgba_out.exr, the plain file's render, as a file of A alone.
constexpr const char* kPlainAlpha = "oiiotool rgba_out.exr --ch A -o alpha_out.exr";

INSTANTIATE_TEST_SUITE_P(
    Files, Tools,
    ::testing::Values(
        // The views as exrmultiview joins them (left unprefixed, right.R ...), and as
        // exrmultipart -convert splits them into parts tagged by view.
        // The views as exrmultiview joins them (left unprefixed, right.R ...) are
        // refused; as exrmultipart -convert splits them into parts tagged by view, each
        // view is choked as a file of that view alone is.
        ToolRow{"stereo_in_one_part",
                {kRight, "exrmultiview left rgba.exr right right.exr in.exr"},
                {"--choke", "3"},
                1,
                {},
                "in.exr: the views left, right share one part"},
        ToolRow{"stereo_in_parts",
                {kRight, "exrmultiview left rgba.exr right right.exr views.exr",
                 "exrmultipart -convert -i views.exr -o in.exr",
                 "$MATTRIM render right.exr -o right_out.exr --choke 3"},
                {"--choke", "3"},
                0,
                {"exrheader out.exr | grep -q 'view (type string): \"right\"'",
                 "oiiotool out.exr --subimage 0 -o left_part.exr",
                 "idiff -fail 0 rgba_out.exr left_part.exr",
                 "oiiotool out.exr --subimage 1 -o right_part.exr",
                 "idiff -fail 0 right_out.exr right_part.exr",
                 "! idiff -fail 0 right.exr right_part.exr"}},
        ToolRow{"stereo_in_parts_into_one_image",
                {kRight, "exrmultiview left rgba.exr right right.exr views.exr",
                 "exrmultipart -convert -i views.exr -o in.exr"},
                {"--choke", "3"},
                1,
                {},
                "out.png: png holds one image, and the input's 2 views are written together",
                "out.png"},
        // Depth first, then the colour: the colour part is the one choked.
        ToolRow{"depth_part_first",
                {"oiiotool --pattern fill:top=1:bottom=9 64x64 1 --chnames Z -d float -o z.exr",
                 "oiiotool z.exr rgba.exr --siappend -o in.exr"},
                {"--choke", "3"},
                0,
                {"oiiotool out.exr --subimage 0 -o z_out.exr", "idiff -fail 0 z.exr z_out.exr",
                 "oiiotool out.exr --subimage 1 -o rgba_part.exr",
                 "idiff -fail 0 rgba_out.exr rgba_part.exr"}},
        // A matte alone chokes as the plain file's alpha does, in both views.
        ToolRow{"matte_alone",
                {"oiiotool rgba.exr --ch A -o in.exr", kPlainAlpha},
                {"--choke", "3"},
                0,
                {"idiff -fail 0 alpha_out.exr out.exr"}},
        ToolRow{"matte_alone_in_the_matte_view",
                {"oiiotool rgba.exr --ch A -o in.exr", kPlainAlpha},
                {"--choke", "3", "--view", "matte"},
                0,
                {"idiff -fail 0 alpha_out.exr out.exr"}},
        // Alpha spelled as other tools spell it: the same render under the file's names.
        ToolRow{"layer_spelled_long",
                {"oiiotool rgba.exr --chnames beauty.red,beauty.green,beauty.blue,beauty.alpha "
                 "-o in.exr"},
                {"--choke", "3"},
                0,
                {"exrheader out.exr | grep -q 'beauty.alpha, 16-bit'",
                 "oiiotool out.exr --chnames R,G,B,A -o renamed.exr",
                 "idiff -fail 0 rgba_out.exr renamed.exr"}},
        ToolRow{"lower_case",
                {"oiiotool rgba.exr --chnames r,g,b,a -o in.exr"},
                {"--choke", "3"},
                0,
                {"exrheader out.exr | grep -q '^    a, 16-bit'",
                 "oiiotool out.exr --chnames R,G,B,A -o renamed.exr",
                 "idiff -fail 0 rgba_out.exr renamed.exr"}},
        ToolRow{"layer_alpha_beside_short_colour",
                {"oiiotool rgba.exr --chnames beauty.R,beauty.G,beauty.B,beauty.alpha -o in.exr"},
                {"--choke", "3"},
                0,
                {"test \"$(exrheader out.exr | grep -c '16-bit floating')\" = 4",
                 "oiiotool out.exr --chnames R,G,B,A -o renamed.exr",
                 "idiff -fail 0 rgba_out.exr renamed.exr"}},
        // DWA at a level of its own keeps it, as exrheader reads the file.
        ToolRow{"dwaa_level_5",
                {"oiiotool rgba.exr --compression dwaa:5 -o in.exr"},
                {"--choke", "3"},
                0,
                {"exrheader out.exr | grep -q 'compression (type compression): dwa, small'",
                 "exrheader out.exr | grep -q 'dwaCompressionLevel (type float): 5$'"}},
        ToolRow{"dwab_level_200",
                {"oiiotool rgba.exr --compression dwab:200 -o in.exr"},
                {"--choke", "3"},
                0,
                {"exrheader out.exr | grep -q 'compression (type compression): dwa, medium'",
                 "exrheader out.exr | grep -q 'dwaCompressionLevel (type float): 200$'"}},
        // A texture's fingerprint and average colour are the input's pixels', not the
        // render's; a proxy's pixels are twice as wide and half as dense.
        ToolRow{"fingerprint_and_average",
                {"maketx rgba.exr -o in.exr"},
                {"--choke", "3"},
                0,
                {"exrheader in.exr | grep -q 'oiio:SHA-1'", "! exrheader out.exr | grep -q SHA-1",
                 "! exrheader out.exr | grep -q AverageColor"}},
        ToolRow{"proxy_pixel_aspect_and_density",
                {"oiiotool rgba.exr --attrib XResolution 300.0 -o in.exr"},
                {"--downsample", "1/2,1/1"},
                0,
                {"exrheader out.exr | grep -q 'pixelAspectRatio (type float): 2$'",
                 "exrheader out.exr | grep -q 'xDensity (type float): 150$'"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
