// What the page is sent: the picture in the fewest bytes (alpha alone over a colour
// it holds, gray alone for the Matte view), a linear file's colour through an
// OpenColorIO display against the display's own formula, and the values under the
// pointer against the files mattrim render writes.
#include <OpenImageIO/half.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/cli/run_command.h"
#include "tests/preview/preview_fixture.h"

namespace {

// The page's side: a picture made of an answer and the colour held from an earlier one.
struct Page {
    std::string rgba;  // the colour held, with the last alpha
    uint64_t colour = 0;

    // The picture the answer to `query` makes, as R, G, B, A.
    std::string Show(httplib::Client& client, const std::string& root, const std::string& query,
                     std::string* pixels = nullptr) {
        std::string path = root + "render?as=screen&" + query;
        if (colour) path += "&colour=" + std::to_string(colour);
        const auto answer = client.Get(path.c_str());
        if (!answer || answer->status != 200) {
            ADD_FAILURE() << query << ": " << (answer ? answer->body : "no answer");
            return {};
        }
        const std::string kind = answer->get_header_value("X-Mattrim-Pixels");
        if (pixels) *pixels = kind;
        const std::string& bytes = answer->body;
        std::string picture;
        if (kind == "alpha") {
            EXPECT_EQ(std::stoull(answer->get_header_value("X-Mattrim-Colour")), colour);
            EXPECT_EQ(bytes.size() * 4, rgba.size()) << query;
            for (size_t i = 0; i < bytes.size() && i * 4 < rgba.size(); ++i)
                rgba[i * 4 + 3] = bytes[i];
            picture = rgba;
        } else if (kind == "gray") {
            for (char v : bytes) picture += {v, v, v, char(255)};
        } else {
            picture = bytes;
            if (answer->has_header("X-Mattrim-Colour")) {
                colour = std::stoull(answer->get_header_value("X-Mattrim-Colour"));
                rgba = bytes;
            }
        }
        return picture;
    }
};

std::string Raw(httplib::Client& client, const std::string& root, const std::string& query) {
    const auto answer = client.Get((root + "render?as=rgba&" + query).c_str());
    return answer && answer->status == 200 ? answer->body : "failed";
}

// Over slider moves at one zoom the page is sent alpha alone, and what it shows is
// the render, byte for byte; where the picture's place moves, R, G, B, A again.
TEST_F(Preview, AlphaAloneOverTheColourHeldIsTheRender) {
    Open(kSample);
    struct Case {
        const char* zoom;  // the screen's part of the query
        const char* settings;
        std::vector<const char*> chokes;
        std::vector<const char*> sent;  // what each answer holds
    };
    const Case cases[] = {
        {"", "", {"0", "4", "-3.5", "10"}, {"rgba", "alpha", "alpha", "alpha"}},
        {"downsample=29/64", "", {"2", "6"}, {"rgba", "alpha"}},
        {"downsample=1/2", "fill=1", {"-6", "-2", "3"}, {"rgba", "alpha", "alpha"}},
        {"downsample=1/3&region=10,5,120,70", "edge=transparent", {"1", "8"}, {"rgba", "alpha"}},
        // At full size a pixel whose alpha stays keeps the input's own colour, not the
        // filled one: which pixels those are, Choke Matte decides.
        {"region=100,50,300,200", "fill=1", {"-6", "-2"}, {"rgba", "rgba"}},
    };
    for (const Case& c : cases) {
        Page page;
        for (size_t i = 0; i < c.chokes.size(); ++i) {
            const std::string query =
                std::string(c.zoom) + "&" + c.settings + "&choke=" + c.chokes[i];
            std::string pixels;
            const std::string shown = page.Show(*client_, Root(), query, &pixels);
            EXPECT_EQ(pixels, c.sent[i]) << query;
            EXPECT_TRUE(shown == Raw(*client_, Root(), query)) << query;
        }
    }
    // Another zoom's colour, or another place's, is not the one held.
    Page page;
    std::string pixels;
    for (const char* query : {"choke=1", "choke=1&downsample=1/2", "choke=1&region=0,0,90,90",
                              "choke=1&region=1,0,91,90"}) {
        page.Show(*client_, Root(), query, &pixels);
        EXPECT_EQ(pixels, "rgba") << query;
    }
    const auto forged = Get(Root() + "render?as=screen&choke=2&colour=999999");
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->get_header_value("X-Mattrim-Pixels"), "rgba");
}

TEST_F(Preview, TheMatteViewIsSentAsGray) {
    Open(kSample);
    Page page;
    std::string pixels;
    for (const char* query : {"view=matte&choke=3", "view=matte&choke=-2&downsample=1/2"}) {
        EXPECT_TRUE(page.Show(*client_, Root(), query, &pixels) == Raw(*client_, Root(), query));
        EXPECT_EQ(pixels, "gray") << query;
    }
}

// sRGB's encoding of a linear value, clamped, at 8 bits: the display's formula.
double Srgb8(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
}

class LinearFile : public Preview {
protected:
    // Gray steps from black to twice white, and black half transparent (black
    // whether the file holds its colour premultiplied or straight).
    void WriteSteps(const std::string& name, OIIO::TypeDesc format) {
        Pixels steps{int(kSteps.size()), 1, 4, {}};
        for (size_t i = 0; i < kSteps.size(); ++i) {
            const float a = i + 1 == kSteps.size() ? 0.5f : 1;
            steps.values.insert(steps.values.end(), {kSteps[i], kSteps[i], kSteps[i], a});
        }
        WriteFile(Path(name), steps, format);
    }
    static inline const std::vector<float> kSteps = {0,    0.001f, 0.0031308f, 0.01f, 0.18f,
                                                     0.5f, 0.9f,   1,          2,     0};
};

// Linear 0.18 shows as sRGB's 118, not 46; exposure scales the linear values and
// gamma the display's; alpha is never transformed. Within one code value of the
// formula, which OpenColorIO rounds once more than the formula does.
TEST_F(LinearFile, ShownThroughTheSrgbDisplay) {
    WriteSteps("steps.exr", OIIO::TypeDesc::HALF);
    Open(Path("steps.exr"));
    struct Case {
        const char* query;
        std::function<double(double)> expected;
    };
    const Case cases[] = {
        {"", [](double v) { return Srgb8(v); }},
        {"&exposure=1", [](double v) { return Srgb8(2 * v); }},
        {"&exposure=-2.5", [](double v) { return Srgb8(v / std::pow(2, 2.5)); }},
        {"&gamma=2", [](double v) { return 255 * std::pow(Srgb8(v) / 255, 0.5); }},
        {"&display=sRGB&display_view=Raw", [](double v) { return 255 * std::clamp(v, 0.0, 1.0); }},
    };
    for (const Case& c : cases) {
        for (const char* picture : {"choke=0", "before=1"}) {
            const std::string query = std::string(picture) + c.query;
            const auto answer = Get(Root() + "render?as=screen&" + query);
            ASSERT_TRUE(answer);
            ASSERT_EQ(answer->status, 200) << answer->body;
            const std::string& rgba = answer->body;
            ASSERT_EQ(rgba.size(), kSteps.size() * 4);
            for (size_t i = 0; i < kSteps.size(); ++i) {
                // Half holds the steps to within its precision.
                const double v = double(half(kSteps[i]));
                for (int ch = 0; ch < 3; ++ch) {
                    EXPECT_NEAR(uint8_t(rgba[i * 4 + ch]), c.expected(v), 1.0)
                        << query << " step " << kSteps[i];
                }
                EXPECT_EQ(uint8_t(rgba[i * 4 + 3]), i + 1 == kSteps.size() ? 128 : 255) << query;
            }
        }
    }
    EXPECT_NE(Get(Root() + "info")->body.find("\"linear\":true"), std::string::npos);
    // The picture behind the display is the render's, at 8 bits as render writes it.
    EXPECT_EQ(uint8_t(Raw(*client_, Root(), "choke=0")[4 * 4]), std::lround(0.18 * 255));
    for (const char* bad :
         {"display=Rec709", "display_view=Film", "exposure=30", "gamma=0", "gamma=x"}) {
        EXPECT_EQ(Status(Root() + "render?as=screen&" + bad), 400) << bad;
    }
}

TEST_F(LinearFile, IntegerFilesAreShownAsTheyAre) {
    WriteSteps("steps.png", OIIO::TypeDesc::UINT16);
    Open(Path("steps.png"));
    EXPECT_EQ(Get(Root() + "render?as=screen&choke=0&exposure=3")->body,
              Raw(*client_, Root(), "choke=0"));
    EXPECT_NE(Get(Root() + "info")->body.find("\"linear\":false"), std::string::npos);
}

// A config of the user's, named by $OCIO: its displays and views, and its curve.
TEST_F(LinearFile, TheConfigInOcioIsUsed) {
    WriteSteps("steps.exr", OIIO::TypeDesc::FLOAT);
    std::ofstream(Path("config.ocio")) << R"(ocio_profile_version: 2
roles:
  default: linear
  scene_linear: linear
displays:
  Monitor:
    - !<View> {name: Gamma 2.2, colorspace: gamma22}
colorspaces:
  - !<ColorSpace> {name: linear}
  - !<ColorSpace>
    name: gamma22
    from_scene_reference: !<ExponentTransform> {value: 2.2, direction: inverse}
)";
    setenv("OCIO", Path("config.ocio").c_str(), 1);
    Open(Path("steps.exr"));
    unsetenv("OCIO");
    const std::string info = Get(Root() + "info")->body;
    EXPECT_NE(info.find("\"displays\":[{\"name\":\"Monitor\",\"views\":[\"Gamma 2.2\"]}]"),
              std::string::npos)
        << info;
    const std::string rgba = Get(Root() + "render?as=screen&choke=0")->body;
    ASSERT_EQ(rgba.size(), kSteps.size() * 4);
    for (size_t i = 0; i < kSteps.size(); ++i) {
        EXPECT_NEAR(uint8_t(rgba[i * 4]), 255 * std::pow(std::clamp(kSteps[i], 0.f, 1.f), 1 / 2.2),
                    1.0)
            << kSteps[i];
    }
}

TEST_F(Preview, AnUnreadableOcioConfigFailsBeforeServing) {
    std::ofstream(Path("broken.ocio")) << "ocio_profile_version: 2\nroles: [\n";
    for (const std::string& config : {Path("broken.ocio"), Path("none.ocio")}) {
        setenv("OCIO", config.c_str(), 1);
        const CommandResult result = RunMattrim(folder(), {"preview", kSample});
        unsetenv("OCIO");
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find("$OCIO " + config), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("open http"), std::string::npos);
    }
}

// The values under the pointer are those mattrim render writes there, at the
// input's depth: 8 and 16-bit code values, floats.
TEST_F(Preview, ValuesAreTheRenderedFilesSamples) {
    struct Case {
        const char* name;
        OIIO::TypeDesc format;
        double scale;  // code values of the file
    };
    const Case cases[] = {{"in.png", OIIO::TypeDesc::UINT8, 255},
                          {"in16.png", OIIO::TypeDesc::UINT16, 65535},
                          {"in.tif", OIIO::TypeDesc::FLOAT, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path(c.name), LevelGrid(48, 40, 255, false), c.format);
        Open(Path(c.name));
        const CommandResult render = RunMattrim(
            folder(), {"render", Path(c.name), "-o", Path(std::string("out-") + c.name), "--choke",
                       "-3", "--view", "final", "--plugin", MATTRIM_PLUGIN, "--quiet"});
        ASSERT_EQ(render.status, 0) << render.err;
        const FileContents file = ReadFile(Path(std::string("out-") + c.name));
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {17, 23}, {47, 39}}) {
            const std::string region = std::to_string(x) + "," + std::to_string(y) + "," +
                                       std::to_string(x + 1) + "," + std::to_string(y + 1);
            const auto answer = Get(Root() + "render?as=values&choke=-3&region=" + region);
            ASSERT_TRUE(answer);
            ASSERT_EQ(answer->status, 200) << answer->body;
            // {"depth":D,"values":[[R,G,B,A]]}
            const std::string& json = answer->body;
            std::istringstream numbers(json.substr(json.find("[[") + 2));
            for (int ch = 0; ch < 4; ++ch) {
                double value = 0;
                numbers >> value;
                numbers.ignore(1);
                // Code values come back from the file as fractions of full.
                EXPECT_NEAR(value, double(file.pixels.at(x, y, ch)) * c.scale,
                            c.scale == 1 ? 0 : 0.01)
                    << json << " channel " << ch << " at " << x << "," << y;
            }
        }
        Close();
    }
}

}  // namespace
