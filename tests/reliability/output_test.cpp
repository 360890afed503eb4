// What the command promises about its outputs, checked on real folders: each format
// is what its name asks for, a replaced file keeps its permissions, any legal name
// works, a sequence onto a full disk leaves only whole frames, a kill leaves
// nothing, and another user swapping names in a shared folder gets nothing written
// into their files.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/command_runner.h"
#include "tests/reliability/swapped_names.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody

class Outputs : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(testing::TempDir()) /
                ("mattrim-outputs-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(work());
        fs::create_directories(logs());
        fs::copy_file(MATTRIM_SAMPLE, work() / "in.png");
    }
    void TearDown() override {
        for (const fs::path& mounted : mounts_) umount2(mounted.c_str(), MNT_DETACH);
        if (!HasFailure()) fs::remove_all(root_);
    }
    fs::path work() const { return root_ / "work"; }
    fs::path logs() const { return root_ / "logs"; }

    Outcome Render(const std::string& out, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"render", "in.png", "-o", out, "-q"};
        args.insert(args.end(), more.begin(), more.end());
        return RunCommand(work(), logs(), args);
    }

    // A tmpfs of `size` holding a filler that leaves about `free_bytes` free.
    fs::path SmallDisk(const char* size, size_t free_bytes) {
        const fs::path disk = work() / "small";
        fs::create_directory(disk);
        const std::string options = std::string("size=") + size;
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            ADD_FAILURE() << "cannot mount a tmpfs (" << std::strerror(errno)
                          << "): this test needs root";
            return disk;
        }
        mounts_.push_back(disk);
        {
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
            }
        }
        fs::resize_file(disk / "filler", fs::file_size(disk / "filler") - free_bytes);
        return disk;
    }

    fs::path root_;
    std::vector<fs::path> mounts_;
};

std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Read whole by OpenImageIO, which finds the reader by itself.
bool ReadsWhole(const fs::path& path, int width, int height) {
    OIIO::ImageBuf image(path.string());
    return image.read(0, 0, true) && image.spec().width == width && image.spec().height == height;
}

struct FormatCase {
    const char* extension;
    const char* reader;             // OpenImageIO's name for the format read back
    std::string signature;          // the first bytes the format's name asks for
    bool lossless;                  // the same pixels as the PNG render
    std::vector<std::string> more;  // what the render is further given
};

TEST_F(Outputs, EachFormatIsWhatItsNameAsksFor) {
    const FormatCase cases[] = {
        {"png", "png", "\x89PNG", true},
        {"tif", "tiff", std::string("II*\0", 4), true},
        {"tga", "targa", "", true},
        {"sgi", "sgi", "\x01\xda", false},
        {"dpx", "dpx", "", false},
        {"exr", "openexr", "\x76\x2f\x31\x01", false},
        {"jpg", "jpeg", "\xff\xd8\xff", false},
        {"jp2", "jpeg2000", std::string("\0\0\0\x0cjP  ", 8), false},
        {"j2k", "jpeg2000", "\xff\x4f\xff\x51", false},
        {"heic", "heif",
         std::string("\0\0\0\x1c"
                     "ftypheic",
                     12),
         false},
        {"avif", "heif",
         std::string("\0\0\0\x1c"
                     "ftypavif",
                     12),
         false},
        {"fits", "fits", "SIMPLE", false},
        {"bmp", "bmp", "BM", false},
        // GIF's writer keeps no matte: only the Matte view is written.
        {"gif", "gif", "GIF8", false, {"--view", "matte"}},
    };
    ASSERT_EQ(Render("x.png").status, 0);
    // Straight alpha read as stored, so no reader's premultiplying rounds the color.
    OIIO::ImageSpec straight;
    straight.attribute("oiio:UnassociatedAlpha", 1);
    OIIO::ImageBuf reference((work() / "x.png").string(), 0, 0, nullptr, &straight);
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.extension);
        const std::string out = std::string("x.") + c.extension;
        const Outcome o = Render(out, c.more);
        ASSERT_EQ(o.status, 0) << o.error;
        const std::string bytes = ReadAll(work() / out);
        EXPECT_EQ(bytes.substr(0, c.signature.size()), c.signature);
        auto in = OIIO::ImageInput::open((work() / out).string());
        ASSERT_TRUE(in) << OIIO::geterror();
        EXPECT_STREQ(in->format_name(), c.reader);
        in.reset();
        EXPECT_TRUE(ReadsWhole(work() / out, 640, 320));
        if (c.lossless) {
            OIIO::ImageBuf image((work() / out).string(), 0, 0, nullptr, &straight);
            const auto diff = OIIO::ImageBufAlgo::compare(image, reference, 0.0f, 0.0f);
            EXPECT_EQ(diff.nfail, 0u) << c.extension << ": max error " << diff.maxerror;
        }
    }
    EXPECT_EQ(Listing(work()).size(), std::size(cases) + 1);  // and in.png: no temporary
}

TEST_F(Outputs, AReplacedFileKeepsItsModeAndGroup) {
    std::ofstream(work() / "secret.png") << "old";
    ASSERT_EQ(chmod((work() / "secret.png").c_str(), 0600), 0);
    ASSERT_EQ(chown((work() / "secret.png").c_str(), getuid(), 12), 0);
    ASSERT_EQ(Render("secret.png").status, 0);
    struct stat info {};
    ASSERT_EQ(stat((work() / "secret.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_gid, 12u);

    // A new file gets what a plain create gives it.
    const mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(Render("new.png").status, 0);
    ASSERT_EQ(stat((work() / "new.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

// As cp would: a file the user may not write is refused, though its folder is theirs.
TEST_F(Outputs, AFileTheUserMayNotWriteIsRefused) {
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(work().c_str(), 0777), 0);
    ASSERT_EQ(chmod(logs().c_str(), 0777), 0);
    std::ofstream(work() / "theirs.png") << "not yours";
    const Snapshot before = Take(work());
    const Outcome o =
        RunCommand(work(), logs(), {"render", "in.png", "-o", "theirs.png"}, false, kOtherUser);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.error, "mattrim: theirs.png: exists and may not be written: permission denied\n");
    EXPECT_EQ(Changes(before, Take(work())), "");
}

TEST_F(Outputs, TheLongestLegalNameWorks) {
    const std::string name = std::string(255 - 4, 'n') + ".png";
    const Outcome o = Render(name);
    EXPECT_EQ(o.status, 0) << o.error;
    EXPECT_TRUE(ReadsWhole(work() / name, 640, 320));
    EXPECT_EQ(Listing(work()), (std::set<std::string>{"in.png", name}));
}

// 20 frames into 64 KiB, one in flight at a time (frames in flight would share the
// space and all fail): those written are whole, the first that does not fit stops
// the run with one line, and nothing partial is left.
TEST_F(Outputs, ASequenceOntoAFullDiskLeavesOnlyWholeFrames) {
    const fs::path disk = SmallDisk("64k", 40 * 1024);
    const Outcome o = RunCommand(work(), logs(),
                                 {"render", "in.png", "-o", "small/f.%04d.png", "--frames", "1-20",
                                  "--downsample", "1/4", "--threads", "1", "-q"});
    EXPECT_EQ(o.status, 1) << o.error;
    EXPECT_NE(o.error.find("no space left on device"), std::string::npos) << o.error;
    int whole = 0;
    for (const std::string& name : Listing(disk)) {
        if (name == "filler") continue;
        EXPECT_TRUE(ReadsWhole(disk / name, 160, 80)) << name;
        ++whole;
    }
    EXPECT_GT(whole, 0);
    EXPECT_LT(whole, 20);
}

// A write that fails past a file-size limit (SIGXFSZ ignored, so the write says
// EFBIG) is one line naming OUT and leaves nothing: the writers that open files by
// name are handed a link in a scratch folder, which the user never named.
TEST_F(Outputs, AFailedWriteNamesOutNotTheScratchLink) {
    struct Case {
        const char* extension;
        const char* said;  // what the line holds besides OUT
    };
    const Case cases[] = {
        {"exr", "\"x.exr\""},  // OpenEXR quotes the name it was given
        {"tif", "Write error"},
        {"png", "file too large"},
    };
    const std::vector<std::string> limited = {"sh", "-c",
                                              "trap '' XFSZ; ulimit -f 100; exec \"$0\" \"$@\""};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const std::string out = std::string("x.") + c.extension;
        const Snapshot before = Take(work());
        const Outcome o =
            RunCommand(work(), logs(), {"render", "in.png", "-o", out, "-q"}, false, 0, limited);
        EXPECT_EQ(o.status, 1) << o.error;
        EXPECT_EQ(o.error.rfind("mattrim: " + out + ": ", 0), 0u) << o.error;
        EXPECT_NE(o.error.find(c.said), std::string::npos) << o.error;
        EXPECT_EQ(o.error.find(".mattrim-"), std::string::npos) << o.error;
        EXPECT_EQ(std::count(o.error.begin(), o.error.end(), '\n'), 1) << o.error;
        EXPECT_EQ(Changes(before, Take(work())), "");
    }
}

// Killed at several points of a render, the command leaves no file but a whole OUT.
// Without /proc it writes through a private folder a kill can leave behind: the next
// run into that folder removes it.
TEST_F(Outputs, AKillLeavesNothingBehind) {
    OIIO::ImageBuf noise(OIIO::ImageSpec(3000, 3000, 4, OIIO::TypeDesc::UINT16));
    OIIO::ImageBufAlgo::noise(noise, "uniform", 0.0f, 1.0f, false, 3);
    ASSERT_TRUE(noise.write((work() / "in.png").string()));
    for (bool without_proc : {false, true}) {
        if (without_proc && !kRunsWithoutProc) break;
        const std::vector<std::string> args = {"render",  "in.png", "-o",       "out.png",
                                               "--choke", "20",     "--plugin", MATTRIM_PLUGIN};
        for (int ms : {30, 100, 250, 500, 900, 1500}) {
            SCOPED_TRACE(std::to_string(ms) + " ms" + (without_proc ? ", no /proc" : ""));
            const pid_t pid = StartCommand(work(), logs(), args, without_proc);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            kill(pid, SIGKILL);
            WaitForCommand(pid, logs());
            for (const std::string& name : Listing(work())) {
                if (name == "in.png") continue;
                if (name == "out.png") {
                    EXPECT_TRUE(ReadsWhole(work() / name, 3000, 3000));
                } else if (!without_proc) {
                    ADD_FAILURE() << name << " left behind";
                }
            }
        }
        const Outcome o = RunCommand(work(), logs(), args, without_proc);
        EXPECT_EQ(o.status, 0) << o.error;
        EXPECT_EQ(Listing(work()), (std::set<std::string>{"in.png", "out.png"}));
    }
}

// Another user, in a folder all may write without the sticky bit, swaps every name
// the command makes there.
TEST_F(Outputs, SwappingNamesInASharedFolderWritesNothingIntoAnotherUsersFile) {
    const fs::path shared = work() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(work().c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    EXPECT_GT(RendersWhileNamesAreSwapped(work(), logs(), shared, 30), 0);
}

}  // namespace
