// The preview server's API, in process: the token, requests that name files,
// malformed and oversized requests, and renders against the built mattrim render.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "common/errors.h"
#include "preview/command_line.h"
#include "tests/cli/run_command.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Writes the bytes unchanged. The stream is a temporary, closed at the end of the statement, so a
// caller can read the file back at once.
void Save(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(Preview, RequestsWithoutTheTokenAreRefused) {
    Open(kSample);
    const std::string token = server_->token;
    std::string upper = token;
    // A token must match in case too, so its upper-case form is tried as a wrong one.
    for (char& c : upper) c = char(std::toupper(c));
    // The token with its last digit changed, whatever that digit is.
    const std::string near = token.substr(0, 31) + (token.back() == '0' ? "1" : "0");
    // Close misses: no token at all, the slash after it missing, its first digit dropped, another
    // case, one digit changed, a folder in front, and a doubled slash.
    for (const std::string& path : std::vector<std::string>{
             "/", "/info", "/render?choke=5", "/favicon.ico", "/" + token + "info",
             "/" + token.substr(1) + "/info", "/" + upper + "/info", "/" + near + "/info",
             "/x/" + token + "/info", "//" + token + "/info"}) {
        const auto result = Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 403) << path;
        // A refusal must not carry the facts that the info request would give.
        EXPECT_EQ(result->body.find("\"width\""), std::string::npos) << path;
    }
    EXPECT_EQ(Status(Root()), 200);
    EXPECT_EQ(Status(Root() + "info"), 200);
    // An unknown name is told apart from a wrong token only for those who have the token: 404
    // here, 403 above.
    EXPECT_EQ(Status(Root() + "nothing"), 404);

    // The address pasted without its final slash is sent to the page.
    const auto bare = Get("/" + token);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 302);
    EXPECT_EQ(bare->get_header_value("Location"), Root());
}

// A loopback name on any port is this server, reached through a tunnel; a page
// elsewhere that a name was pointed at 127.0.0.1 for sends its own name.
TEST_F(Preview, HostMustBeALoopbackNameOnAnyPort) {
    Open(kSample);
    const std::string port = std::to_string(server_->port);
    struct Case {
        std::string host;
        int status;
    };
    // The name must match in full, so a longer name that merely begins with localhost fails, as
    // does 127.0.0.2. A port may be left out, but if there is a colon, a valid number must follow:
    // none, 80x and 90000000 are refused.
    const Case cases[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"localhost:9000", 200},
        {"127.0.0.1:8", 200},
        {"[::1]:9000", 200},
        {"localhost", 200},
        {"example.com", 403},
        {"example.com:" + port, 403},
        {"localhost.example.com", 403},
        {"127.0.0.2:" + port, 403},
        {"localhost:90000000", 403},
        {"localhost:", 403},
        {"localhost:80x", 403},
        {"", 403},
    };
    for (const Case& c : cases) {
        // Sends the Host header explicitly, in place of the one the client would derive from its
        // own connection.
        const auto result = client_->Get((Root() + "info").c_str(), {{"Host", c.host}});
        ASSERT_TRUE(result) << c.host;
        EXPECT_EQ(result->status, c.status) << "Host: " << c.host;
    }
}

// A second server on a port in use fails instead of sharing it.
TEST_F(Preview, APortInUseIsRefused) {
    Open(kSample);
    try {
        StartPreviewServer(*session_, server_->port);
        // Reached only if the second server started. ADD_FAILURE records the failure without
        // throwing, so the handler below doesn't swallow it.
        ADD_FAILURE() << "a second server listens on port " << server_->port;
    } catch (const Failure& e) {
        // The message must name the option with which the user can choose another port. The
        // request after it checks that the first server still answers.
        EXPECT_NE(std::string(e.what()).find("--port"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Status(Root() + "info"), 200);
}

// Mistakes on the command line fail before anything listens.
TEST_F(Preview, CommandLineMistakesFailBeforeServing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Exit status 2 stands for a command line that is wrong in itself, status 1 for one that is
    // well formed but names a file that can't be used.
    const Case cases[] = {
        {{"preview", Path("none.png")}, 1, "none.png: no such file"},
        {{"preview", Path("seq.%04d.png")}, 2, "--frames: needed"},
        {{"preview", kSample, "--frames", "3-1"}, 2, "--frames '3-1'"},
        {{"preview", kSample, "--port", "70000"}, 2, "--port"},
        {{"preview", kSample, "--plugin", Path("none.lmx")}, 1, "none.lmx"},
    };
    for (const Case& c : cases) {
        const CommandResult result = RunMattrim(folder(), c.args);
        EXPECT_EQ(result.status, c.status) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // "open http" is what the program prints once it serves, so its absence shows that it
        // stopped earlier.
        EXPECT_EQ(result.out.find("open http"), std::string::npos) << c.message;
    }
}

// The preview opens a frame only as far as render would: under the same limit it
// refuses what render refuses, in render's words; given the count those words name,
// both take the frame.
TEST_F(Preview, RefusesTheFramesRenderRefusesUnderTheSameMaxMemory) {
    std::filesystem::copy_file(kSample, Path("in.png"));
    const auto render = [&](const std::string& memory) {
        return RunMattrim(folder(), {"render", "in.png", "-o", "out.png", "--max-memory", memory,
                                     "--plugin", MATTRIM_PLUGIN});
    };
    // Ends with the bare option; the lambda below adds its value to a copy, so the same list
    // serves for both limits.
    const std::vector<std::string> preview{"preview", "in.png", "--plugin", MATTRIM_PLUGIN,
                                           "--max-memory"};
    const auto with = [&](const std::string& memory) {
        std::vector<std::string> args = preview;
        args.push_back(memory);
        return args;
    };
    const CommandResult refused = render("1M");
    ASSERT_EQ(refused.status, 1) << refused.err;
    ASSERT_NE(refused.err.find("(--max-memory)"), std::string::npos) << refused.err;
    const CommandResult also = RunMattrim(folder(), with("1M"));
    EXPECT_EQ(also.status, 1);
    // Compared in full, so the preview has to pass on the same message, numbers included, and not
    // merely fail as well.
    EXPECT_EQ(also.err, refused.err);

    std::smatch count;
    // The refusal states how much the frame takes, and that number becomes the next limit: "takes
    // 12 MiB" would give "12M". This checks that the figure is really sufficient, and it needs no
    // fixed size in the test.
    ASSERT_TRUE(std::regex_search(refused.err, count, std::regex("takes ([0-9]+) MiB")));
    const std::string enough = count[1].str() + "M";
    EXPECT_EQ(render(enough).status, 0);
    // Started without waiting, because a preview that accepts the frame goes on serving until it
    // is told to stop.
    const RunningCommand serving = StartMattrim(folder(), with(enough));
    ASSERT_GT(serving.pid, 0);
    // Bounds the wait, so a server that never gets ready fails the check at the end and doesn't
    // hang the test.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string said;
    while (said.find("open http") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Opened anew in each round and read from the start, since the server's output grows in
        // the file while the test waits.
        std::ifstream out(serving.out_path);
        said.assign(std::istreambuf_iterator<char>(out), {});
    }
    // Asks the server to end; status 0 afterwards shows that it handled the signal and was not
    // killed by it.
    kill(serving.pid, SIGTERM);
    const CommandResult served = Finish(serving);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_NE(served.out.find("open http"), std::string::npos) << served.err;
}

TEST_F(Preview, InfoComesFromTheFileAndTheEffect) {
    Open(kSample);
    const auto result = Get(Root() + "info");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    // Size comes from the picture, the rest from the effect's parameters: the range a value may
    // take, -100 to 100, is separate from the shorter range of the slider, -10 to 10.
    for (const char* fact : {"\"width\":640", "\"height\":320", "\"name\":\"Choke Matte\"",
                             "\"min\":-100", "\"max\":100", "\"slider_min\":-10",
                             "\"slider_max\":10", "\"choices\":[\"Final Output\",\"Matte\"]"}) {
        EXPECT_NE(result->body.find(fact), std::string::npos) << fact << " in " << result->body;
    }
}

// A decoy beside the sample's copy: no request, however it names the decoy, opens it.
TEST_F(Preview, PathsInRequestsAreNeverOpened) {
    std::filesystem::copy_file(kSample, Path("in.png"));
    std::filesystem::copy_file(kSample, Path("decoy.png"));
    Open(Path("in.png"));
    // Non-blocking, so the read at the end returns at once when nothing has happened.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // Set up after the copies and after Open, so that only the requests below can cause an event.
    ASSERT_GE(inotify_add_watch(watch, Path("decoy.png").c_str(), IN_OPEN | IN_ACCESS), 0);

    const std::string decoy = Path("decoy.png"), root = Root();
    const std::string escaped = httplib::detail::encode_query_param(decoy);
    // The decoy's path is tried as a path below the token, with steps upwards, below render, and
    // as the value of both known and unknown parameters. The leading slash is dropped where the
    // root already ends in one.
    for (const std::string& path : std::vector<std::string>{
             root + decoy.substr(1), root + "../../.." + decoy, root + "render/" + decoy.substr(1),
             root + "render?input=" + escaped, root + "render?frame=" + escaped,
             root + "render?choke=" + escaped, root + "render?region=" + escaped,
             root + "render?view=" + escaped, root + "info?file=" + escaped}) {
        const auto result = Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_GE(result->status, 400) << path;
        EXPECT_LT(result->status, 500) << path;
    }
    // No status is checked here: an unknown header may be ignored and the plain render served.
    // What counts is that the file it names stays closed, which the watch shows.
    const auto headed = client_->Get((root + "render").c_str(), {{"X-File", decoy}});
    ASSERT_TRUE(headed);
    const auto posted = client_->Post((root + "render").c_str(), decoy, "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_GE(posted->status, 400);

    char events[4096];
    // With no event waiting, read returns -1; a positive count means at least one open or read of
    // the decoy.
    EXPECT_LE(read(watch, events, sizeof events), 0) << "the decoy was opened";
    close(watch);
}

TEST_F(Preview, BadRequestsGetA4xxAndTheServerGoesOn) {
    Open(kSample);
    const int port = server_->port;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // Left without the blank line that ends the headers, so that a case can add its own header
    // first.
    const std::string get = "GET " + Root() + "info HTTP/1.1\r\n" + host;
    struct Case {
        const char* what;
        std::string bytes;
        const char* status;
    };
    // These are sent as raw bytes because an HTTP client library would not produce most of them.
    // For the large bodies only the start is sent, so the answer must come from the announced
    // length: a server that waited for all 2097152 bytes, or 100 GB, would not reply in time.
    const Case cases[] = {
        {"not HTTP", "GARBAGE\r\n\r\n", "400"},
        {"no version", "GET " + Root() + "info\r\n\r\n", "400"},
        {"a path of 20000 bytes",
         "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", "414"},
        {"a header of 20000 bytes", get + "X-Long: " + std::string(20000, 'a') + "\r\n\r\n", "400"},
        {"a body of 2 MiB, its start",
         "GET " + Root() + "render HTTP/1.1\r\n" + host + "Content-Length: 2097152\r\n\r\n" +
             std::string(4096, 'a'),
         "413"},
        {"a body that says 100 GB",
         "GET " + Root() + "render HTTP/1.1\r\n" + host + "Content-Length: 100000000000\r\n\r\nabc",
         "413"},
        {"a broken chunked body",
         "GET " + Root() + "render HTTP/1.1\r\n" + host +
             "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         "413"},
        {"a body on a GET", get + "Content-Length: 100000\r\n\r\nabc", "413"},
        {"a POST", "POST " + Root() + "render HTTP/1.1\r\n" + host + "\r\n", "405"},
    };
    for (const Case& c : cases) {
        // The first 12 characters are the version, a space and the three digits of the status, as
        // in "HTTP/1.1 400".
        EXPECT_EQ(Exchange(port, c.bytes).substr(0, 12), std::string("HTTP/1.1 ") + c.status)
            << c.what;
    }

    // Settings the render command would refuse: the same refusal, as a 400 naming them.
    struct Query {
        const char* query;
        const char* named;
    };
    // Besides unreadable values these cover two keys on one frame, a region one pixel wider than
    // the 640 of the sample, a region wholly outside it, a frame number for a single picture, a
    // parameter given twice and one that doesn't exist.
    const Query queries[] = {
        {"choke=abc", "--choke"},     {"choke=1000", "--choke"},
        {"choke=nan", "--choke"},     {"choke=1@2,3@2", "--choke"},
        {"view=blue", "--view"},      {"downsample=3/2", "--downsample"},
        {"region=1,2", "--region"},   {"region=0,0,641,10", "region"},
        {"frame=1", "frame"},         {"frame=x", "frame"},
        {"choke=1&choke=2", "choke"}, {"size=10", "size"},
        {"before=yes", "before"},     {"region=-5,-5,-1,-1", "region"},
    };
    for (const Query& q : queries) {
        const auto result = Get(Root() + "render?" + q.query);
        ASSERT_TRUE(result) << q.query;
        EXPECT_EQ(result->status, 400) << q.query;
        EXPECT_NE(result->body.find(q.named), std::string::npos) << q.query << ": " << result->body;
    }
    // After all these refusals a correct request must still be served.
    EXPECT_EQ(Status(Root() + "render?choke=5"), 200);
}

// One setting in two spellings: as the page sends it and as the command line takes it.
struct SameAsRender {
    const char* query;
    std::vector<std::string> args;  // after IN -o OUT
};

class RenderRequests : public Preview, public ::testing::WithParamInterface<SameAsRender> {};

// The arguments common to all cases come first, then those of the case. The reference is rendered
// by the command itself, so the test holds no stored pictures.
TEST_P(RenderRequests, EqualMattrimRenderBitForBit) {
    Open(kSample);
    std::vector<std::string> args{kSample, "-o", "render.png"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    ExpectSamePicture(GetParam().query, args, "render.png");
}

// The cases combine what could part the two ways: negative and extreme chokes, reductions that
// don't divide the size evenly such as 29/64, a strip of 5 columns at the border, and a region
// within a reduced picture.
INSTANTIATE_TEST_SUITE_P(
    Settings, RenderRequests,
    ::testing::Values(
        SameAsRender{"choke=5", {"--choke", "5"}},
        SameAsRender{"choke=-3.5&view=matte", {"--choke", "-3.5", "--view", "matte"}},
        SameAsRender{"choke=100", {"--choke", "100"}},
        SameAsRender{"choke=5&downsample=1/2", {"--choke", "5", "--downsample", "1/2"}},
        SameAsRender{"choke=-8&downsample=1/3", {"--choke", "-8", "--downsample", "1/3"}},
        SameAsRender{"choke=6&downsample=29/64", {"--choke", "6", "--downsample", "29/64"}},
        SameAsRender{"choke=7&region=100,50,300,200",
                     {"--choke", "7", "--region", "100,50,300,200"}},
        SameAsRender{"choke=7&region=0,0,5,320", {"--choke", "7", "--region", "0,0,5,320"}},
        SameAsRender{"choke=4&downsample=1/4&region=10,5,120,70&view=matte",
                     {"--choke", "4", "--downsample", "1/4", "--region", "10,5,120,70", "--view",
                      "matte"}}));

// Opaque and varied up to its border: what lies past the edge, and the colour under
// alpha 0, change the picture, and must as they do in render.
TEST_F(Preview, EdgesAndFillColourAsInRender) {
    // Varied colour, opaque but for a hole in the middle whose colour is its own.
    Pixels plate = LevelGrid(64, 48, 255, false);
    for (int y = 0; y < plate.height; ++y) {
        for (int x = 0; x < plate.width; ++x) {
            // A disc of radius 10 about the centre. Only alpha is set to 0 and the colour stays,
            // so a fill that replaces the colour there changes the result.
            const bool hole = (x - 32) * (x - 32) + (y - 24) * (y - 24) < 100;
            plate.at(x, y, 3) = hole ? 0.0f : 1.0f;
        }
    }
    WriteFile(Path("grid.png"), plate, OIIO::TypeDesc::UINT8);
    Open(Path("grid.png"));
    const std::string in = Path("grid.png");
    ExpectSamePicture("choke=5", {in, "-o", "render.png", "--choke", "5"}, "render.png");
    ExpectSamePicture("choke=5&edge=transparent",
                      {in, "-o", "render.png", "--choke", "5", "--edge", "transparent"},
                      "render.png");
    // A negative choke is used for the fill cases, where the picture depends on the colour under
    // the hole.
    ExpectSamePicture("choke=-6&fill=1", {in, "-o", "render.png", "--choke", "-6", "--fill-colour"},
                      "render.png");
    ExpectSamePicture("choke=-6&fill=1&downsample=1/2&region=3,2,30,20",
                      {in, "-o", "render.png", "--choke", "-6", "--fill-colour", "--downsample",
                       "1/2", "--region", "3,2,30,20"},
                      "render.png");
    // Switches take fixed spellings: fill=1 works above, while fill=yes is refused and not read as
    // on or off.
    EXPECT_EQ(Status(Root() + "render?fill=yes"), 400);
    EXPECT_EQ(Status(Root() + "render?edge=mirror"), 400);
}

TEST_F(Preview, KeyedFrameOfASequenceEqualsTheRenderOfThatFrame) {
    // The three frames are the same picture, so any difference between them comes from the keyed
    // choke alone.
    for (const char* name : {"seq.0001.png", "seq.0002.png", "seq.0003.png"}) {
        std::filesystem::copy_file(kSample, Path(name));
    }
    Open(Path("seq.%04d.png"), FrameRange{1, 3, 1});
    // Frame 2 lies between the keys at 1 and 3, so the value must be worked out for that frame.
    // The command renders all three, and its second file is the one compared.
    ExpectSamePicture(
        "frame=2&choke=0@1,10@3",
        {Path("seq.%04d.png"), "-o", "out.%04d.png", "--frames", "1-3", "--choke", "0@1,10@3"},
        "out.0002.png");
    // One frame past either end of the range 1 to 3 is refused, not moved to the nearest frame.
    EXPECT_EQ(Status(Root() + "render?frame=4"), 400);
    EXPECT_EQ(Status(Root() + "render?frame=0"), 400);
}

// The page's raw form is the PNG's pixels, row by row, R G B A.
TEST_F(Preview, RgbaIsThePngsPixels) {
    Open(kSample);
    // The region is given as left, top, right, bottom in pixels of the reduced picture: 150 - 20 =
    // 130 and 90 - 10 = 80, with no further division by 3. That is the size both headers must
    // state.
    const std::string query = "choke=4&downsample=1/3&region=20,10,150,90";
    const auto png = Get(Root() + "render?" + query);
    const auto raw = Get(Root() + "render?as=rgba&" + query);
    ASSERT_TRUE(png && raw);
    ASSERT_EQ(raw->status, 200);
    EXPECT_EQ(raw->get_header_value("X-Mattrim-Size"), "130x80");
    EXPECT_EQ(png->get_header_value("X-Mattrim-Size"), "130x80");
    Save(Path("screen.png"), png->body);
    const Pixels decoded = ReadFile(Path("screen.png")).pixels;
    // Four samples a pixel, so 130 x 80 x 4 = 41600 bytes are expected. Sizes must agree before
    // the loop, which indexes both by the same number.
    ASSERT_EQ(raw->body.size(), decoded.values.size());
    for (size_t i = 0; i < decoded.values.size(); ++i) {
        // The body is made of char, which may be signed, so the cast is needed for values above
        // 127. The decoded values run from 0 to 1 and are brought back to whole steps of 255.
        ASSERT_EQ(uint8_t(raw->body[i]), std::lround(decoded.values[i] * 255)) << "sample " << i;
    }
    EXPECT_EQ(Status(Root() + "render?as=jpeg"), 400);
}

// The command shown with a picture, run as a shell runs it, writes that picture.
// The command shown with a picture, run as a shell runs it, writes that picture,
// whatever bytes the input's name holds.
TEST_F(Preview, TheCommandShownRendersThePictureShown) {
    // The second and third names hold bytes that are not valid UTF-8, and the third also has a
    // quote, brackets and spaces, so both the header and the shell quoting have to carry them
    // unchanged.
    for (const std::string name : {"sample.png", "caf\xe9.png", "it's (\xff\xfe) x.png"}) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file(kSample, Path(name));
        Open(Path(name));
        const auto result = Get(Root() + "render?choke=-2.25&view=matte");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
        Save(Path("screen.png"), result->body);
        // cpp-httplib's client takes the percent escapes out of header values itself.
        const std::string command = result->get_header_value("X-Mattrim-Command");
        // Run from the test's folder, because the command names its output without a folder and
        // the picture should land beside the input.
        ASSERT_EQ(std::system(("cd '" + folder() + "' && " + command + " --quiet").c_str()), 0)
            << command;
        EXPECT_EQ(MaxDifference(ReadFile(Path("screen.png")).pixels,
                                ReadFile(Path("choked-" + name)).pixels, 255),
                  0);
        // Ends this session so that the next name can be opened by a fresh one.
        Close();
    }
}

TEST_F(Preview, CommandQuotesWordsAShellWouldSplit) {
    PreviewArgs args;
    args.program = "mattrim";
    // The output takes only the last part of the input's path, with "choked-" in front. A quote
    // within a word is written as '\'': close, an escaped quote, open again. Words without special
    // characters, such as the keyed choke, stay unquoted.
    args.input = "my shot's/plate #1.%04d.exr";
    args.frames = FrameRange{1, 48, 2};
    args.plugin = "/opt/fx/Mattrim.lmx";
    // The plug-in is named in the command only when this is set; the second half of the test, with
    // fresh arguments, expects no --plugin.
    args.plugin_given = true;
    ScreenRequest request;
    request.choke_text = "0@1,6.5@48";
    EXPECT_EQ(RenderCommandLine(args, request),
              "mattrim render 'my shot'\\''s/plate #1.%04d.exr' -o 'choked-plate #1.%04d.exr' "
              "--choke 0@1,6.5@48 --frames 1-48x2 --plugin /opt/fx/Mattrim.lmx");
    args = PreviewArgs{};
    args.program = "mattrim";
    // A name that begins with a dash would be taken for an option, so the input gets "./" in
    // front. The output already begins with "choked-" and needs none.
    args.input = "-plate.png";
    EXPECT_EQ(RenderCommandLine(args, request),
              "mattrim render ./-plate.png -o choked--plate.png --choke 0@1,6.5@48");
}

// The settings the session started with that a render needs too, and the page's.
TEST_F(Preview, CommandCarriesTheSessionsSettingsAndLimits) {
    PreviewArgs args;
    args.program = "mattrim";
    args.input = "in.exr";
    args.settings.downsample_x = {1, 2};
    args.settings.downsample_y = {1, 3};
    args.settings.region = IntRect{1, 2, 30, 40};
    args.settings.depth = lumetra::Depth::Sixteen;
    args.settings.fps = 25;
    args.limits.max_pixels = 1000;
    args.limits.max_memory = int64_t(1) << 30;
    args.limits.read_seconds = 5;
    // The request holds what the page can change, the arguments hold what the session began with.
    // Both must end up in one command, or running it would give another picture or stop at other
    // limits.
    ScreenRequest request;
    request.choke_text = "2.5";
    request.settings.view = VIEW_MATTE;
    request.settings.edge = lumetra::Edge::Transparent;
    request.settings.fill_colour = true;
    // The two axes are reduced differently, so both fractions are written. The memory limit
    // appears in bytes: 1 << 30 is 1073741824.
    EXPECT_EQ(RenderCommandLine(args, request),
              "mattrim render in.exr -o choked-in.exr --choke 2.5 --view matte --fill-colour "
              "--edge transparent --downsample 1/2,1/3 --region 1,2,30,40 --depth 16 --fps 25 "
              "--max-pixels 1000 --max-memory 1073741824 --read-timeout 5");
}

// What a shell makes of a word written for it, run by Debian's dash and by bash.
std::string ShellSays(const char* shell, const std::string& word) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "no pipe";
    // printf with %s adds no newline and doesn't interpret the word, so what comes back is the
    // word as the shell understood it.
    const std::string script = "printf %s " + word;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], 1);
        close(pipe_ends[0]);
        execlp(shell, shell, "-c", script.c_str(), nullptr);
        // Reached only when the shell can't be started. _exit leaves at once, without running the
        // exit handlers and buffers that the child copied from the test program.
        _exit(127);
    }
    // The parent must close its copy of the writing end, or the read below would wait for an end
    // of file that doesn't come.
    close(pipe_ends[1]);
    std::string said;
    char bytes[256];
    for (ssize_t n; (n = read(pipe_ends[0], bytes, sizeof bytes)) > 0;) said.append(bytes, n);
    close(pipe_ends[0]);
    int status = 0;
    // Called after the output has been read to its end; waiting first could block both sides if
    // the child filled the pipe.
    waitpid(child, &status, 0);
    // A shell that failed gives a text with "failed: " in front, so partial output can't pass for
    // the right answer.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "failed: " + said;
}

TEST(ShellWord, EveryShellGivesTheBytesBack) {
    // Includes sequences that are not valid UTF-8, such as a first byte without its second and an
    // encoded surrogate, beside what a shell would expand: variables, backquotes, wildcards, a
    // tilde and an exclamation mark.
    const std::string names[] = {"plain.png",
                                 "two words.png",
                                 "it's.png",
                                 "caf\xe9.png",
                                 "\xff\xfe\xfd",
                                 "\xe9",
                                 "na\xc3\xafve \xe2\x9c\x93.exr",  // UTF-8 stays as it is
                                 "$HOME `id` \"q\" \\ *?[a].png",
                                 "new\nline\ttab.png",
                                 "-dash.png",
                                 "\xc3",
                                 "\xed\xa0\x80 surrogate",
                                 "%04d #1 ~x !y"};
    for (const std::string& name : names) {
        for (const char* shell : {"dash", "bash"}) {
            EXPECT_EQ(ShellSays(shell, ShellWord(name)), name) << shell << ": " << ShellWord(name);
        }
    }
    // A byte that is not UTF-8 is written as a printf call with its octal value, 0xE9 being 351,
    // between two quoted parts that the shell joins into one word. The command thus stays
    // printable text and still names the exact file.
    EXPECT_EQ(ShellWord("caf\xe9.png"), "'caf'\"$(printf '\\351')\"'.png'");
}

TEST_F(Preview, BeforeIsTheInputAsItIs) {
    Open(kSample);
    const FileContents input = ReadFile(kSample);
    // Each crop is the rectangle the request asks for, as left, top, right, bottom; without a
    // region it is the whole 640 x 320.
    for (const auto& [query, crop] : std::vector<std::pair<std::string, std::array<int, 4>>>{
             {"before=1", {0, 0, 640, 320}},
             {"before=1&region=30,40,200,100", {30, 40, 200, 100}}}) {
        const auto result = Get(Root() + "render?" + query);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body;
        Save(Path("before.png"), result->body);
        // Zero difference in steps of 255: the input must pass through without the effect or a
        // change of colour.
        EXPECT_EQ(MaxDifference(ReadFile(Path("before.png")).pixels,
                                Crop(input.pixels, crop[0], crop[1], crop[2], crop[3]), 255),
                  0)
            << query;
    }
}

// Renders from many connections at once take turns on the effect; none is mixed up.
TEST_F(Preview, ConcurrentRequestsEachGetTheirOwnSettings) {
    Open(kSample);
    const char* queries[] = {"choke=3", "choke=-6&view=matte", "choke=9&downsample=1/2"};
    std::string alone[3];
    // The reference for each query, rendered while nothing else runs; later bodies must equal it
    // byte for byte.
    for (int i = 0; i < 3; ++i) alone[i] = Get(Root() + "render?" + queries[i])->body;
    std::vector<std::thread> clients;
    // Counted here and checked once after the join, so the threads share nothing but this atomic
    // number.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t) {
        clients.emplace_back([&, t] {
            // One client and connection for each thread, since the point is that requests arrive
            // side by side.
            httplib::Client client("127.0.0.1", server_->port);
            client.set_read_timeout(30);
            for (int n = 0; n < 4; ++n) {
                // Shifts the order by thread: thread 0 asks for 0, 1, 2, 0 and thread 1 for 1, 2,
                // 0, 1. Different settings are thus likely to meet, and a mix-up would show as the
                // wrong body. In all 24 requests are made.
                const int i = (t + n) % 3;
                const auto result = client.Get((Root() + "render?" + queries[i]).c_str());
                if (!result || result->status != 200 || result->body != alone[i]) ++wrong;
            }
        });
    }
    // All threads must end before the count is read, and before the local variables they refer to
    // go away.
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
