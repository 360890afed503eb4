// The frames a preview keeps: read once while they fit the budget, read again when
// their file changes, refused in one answer when they cannot be read; and a session
// started from the render command's settings.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

#include "tests/cli/run_command.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Opens of the files under watch, counted by name.
class OpenWatch {
public:
    OpenWatch() : fd_(inotify_init1(IN_NONBLOCK)) {}
    ~OpenWatch() { close(fd_); }
    void Add(const std::string& path) {
        names_[inotify_add_watch(fd_, path.c_str(), IN_OPEN)] = path;
    }
    std::map<std::string, int> Opens() {
        alignas(inotify_event) char events[8192];
        for (ssize_t n; (n = read(fd_, events, sizeof events)) > 0;) {
            for (char* p = events; p < events + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                ++opens_[names_[event->wd]];
                p += sizeof(inotify_event) + event->len;
            }
        }
        return opens_;
    }

private:
    int fd_;
    std::map<int, std::string> names_;
    std::map<std::string, int> opens_;
};

class Frames : public Preview {
protected:
    void WriteSequence() {
        for (int f = 1; f <= 3; ++f) {
            Pixels plate = LevelGrid(64, 48, 15 + f, false);
            WriteFile(Path("seq." + std::to_string(f) + ".png"), plate, OIIO::TypeDesc::UINT8);
        }
    }
};

// Scrubbing back and forth, at two zooms, reads each frame once.
TEST_F(Frames, KeptFramesAreNotReadAgain) {
    WriteSequence();
    OpenWatch watch;
    for (int f = 1; f <= 3; ++f) watch.Add(Path("seq." + std::to_string(f) + ".png"));
    Open(Path("seq.%d.png"), FrameRange{1, 3, 1});
    for (int pass = 0; pass < 3; ++pass) {
        for (const char* query :
             {"frame=2&choke=3", "frame=1&choke=4&downsample=1/2",
              "frame=2&choke=-1&downsample=1/2", "frame=3&choke=2", "frame=1&choke=1"}) {
            ASSERT_EQ(Status(Root() + "render?as=screen&" + query), 200) << query;
        }
    }
    // Each read once (its header and then its pixels, for the first).
    for (const auto& [name, opens] : watch.Opens()) EXPECT_LE(opens, 2) << name;
}

// A file written again shows its new picture at the next request.
TEST_F(Frames, AFileChangedOnDiskIsReadAgain) {
    WriteSequence();
    Open(Path("seq.%d.png"), FrameRange{1, 3, 1});
    const std::string before = Get(Root() + "render?as=rgba&frame=2&choke=2")->body;
    const std::string other = Get(Root() + "render?as=rgba&frame=3&choke=2")->body;
    ASSERT_NE(before, other);
    std::filesystem::copy_file(Path("seq.3.png"), Path("seq.2.png"),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(Get(Root() + "render?as=rgba&frame=2&choke=2")->body, other);
}

// A frame gone or cut short is an answer naming its file, and the next frame shows.
TEST_F(Frames, AFrameThatCannotBeReadIsOneAnswer) {
    WriteSequence();
    Open(Path("seq.%d.png"), FrameRange{1, 3, 1});
    ASSERT_EQ(Status(Root() + "render?frame=2"), 200);
    std::filesystem::remove(Path("seq.2.png"));
    std::ofstream(Path("seq.3.png"), std::ios::trunc) << "\x89PNG\r\n\x1a\n";
    for (const char* frame : {"2", "3"}) {
        const auto answer = Get(Root() + "render?as=screen&frame=" + frame);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 500) << frame;
        EXPECT_NE(answer->body.find(std::string("seq.") + frame + ".png"), std::string::npos)
            << answer->body;
    }
    EXPECT_EQ(Status(Root() + "render?frame=1"), 200);
}

// The frames and their layers kept together stay within the budget, the least
// recently used going first; the frame in use is kept even alone over it.
TEST_F(Frames, KeptFramesStayWithinTheBudget) {
    WriteSequence();
    const int64_t frame = int64_t(lumetra::Image::bytes_for(640, 480, lumetra::Depth::Eight, 0));
    KeptFrames kept;
    kept.budget = frame * 5 / 2;
    int reads = 0;
    const auto use = [&](int number, int width = 640) -> KeptFrame& {
        const std::string path = Path("seq." + std::to_string(number) + ".png");
        return FrameOf(kept, number, path, [&] {
            ++reads;
            SourceImage source;
            source.pixels = lumetra::Image(width, 480, lumetra::Depth::Eight);
            source.stamp = *StampOf(path);
            return source;
        });
    };
    lumetra::RenderOptions half;
    half.downsample_x = half.downsample_y = {1, 2};
    for (int number : {1, 2, 1, 3, 1}) {
        LayerOf(kept, use(number), half);
        EXPECT_LE(KeptBytes(kept), kept.budget) << "frame " << number;
        EXPECT_EQ(kept.frames.front().frame, number);
    }
    EXPECT_EQ(reads, 3) << "frame 1 kept as the most recently used, 2 given up for 3";
    use(2, 640 * 4);
    EXPECT_EQ(reads, 4);
    ASSERT_EQ(kept.frames.size(), 1u);
    EXPECT_EQ(kept.frames.front().frame, 2);
}

// preview takes the render command's settings; the page starts from them and the
// command shown carries them.
TEST_F(Preview, TheSessionStartsFromTheRenderCommandsSettings) {
    PreviewArgs args;
    args.input = kSample;
    args.plugin = MATTRIM_PLUGIN;
    args.program = "mattrim";
    args.settings.choke = ParseChoke("2.5");
    args.settings.view = VIEW_MATTE;
    args.settings.edge = lumetra::Edge::Transparent;
    args.settings.fill_colour = true;
    session_ = OpenSession(args);
    server_ = StartPreviewServer(*session_, 0);
    serving_ = std::thread([this] { Serve(*server_); });
    while (!server_->http.is_running()) std::this_thread::yield();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port);
    const std::string info = Get(Root() + "info")->body;
    EXPECT_NE(info.find("\"settings\":{\"choke\":{\"value\":2.5},\"view\":\"matte\","
                        "\"edge\":\"transparent\",\"fill_colour\":true"),
              std::string::npos)
        << info;
    ExpectSamePicture("",
                      {kSample, "-o", "render.png", "--choke", "2.5", "--view", "matte", "--edge",
                       "transparent", "--fill-colour"},
                      "render.png");
    EXPECT_EQ(
        Get(Root() + "render")->get_header_value("X-Mattrim-Command"),
        "mattrim render " + kSample +
            " -o choked-sample.png --choke 2.5 --view matte --fill-colour --edge transparent");
}

TEST_F(Preview, SettingsOptionsAreCheckedBeforeServing) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--choke", "1000"}, "--choke"},
        {{"--choke", "1@2,3@2"}, "--choke"},
        {{"--view", "blue"}, "--view"},
        {{"--edge", "mirror"}, "--edge"},
        {{"--downsample", "3/2"}, "--downsample"},
        {{"--region", "0,0,700,10"}, "--region"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"preview", kSample};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult result = RunMattrim(folder(), args);
        EXPECT_EQ(result.status, 2) << c.message << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("open http"), std::string::npos) << c.message;
    }
}

}  // namespace
