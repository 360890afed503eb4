// Outputs into folders of file systems that show modes and owners of their own (an SMB
// share's dir_mode, a FAT umask, a squashed NFS export; bindfs stands in for them),
// writers sharing one folder from different PID namespaces, and a file system without
// locks. Needs root: it mounts, and runs the command as another user and in PID
// namespaces of its own.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/command_runner.h"
#include "tests/reliability/render_folder.h"
#include "tests/reliability/swapped_names.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kRoot = 0;
constexpr uid_t kUser = 65534;  // nobody

// A container with this host's name: a PID namespace of its own and its own /proc.
const std::vector<std::string> kOwnPidNamespace = {"unshare", "--pid", "--fork", "--mount-proc"};

class SharedFolders : public RenderFolder {
protected:
    // work/NAME: bindfs showing root/NAME-beneath with `options`; `owner` owns what is
    // beneath.
    fs::path Bindfs(const std::string& name, const std::vector<std::string>& options,
                    uid_t owner = kRoot) {
        const fs::path beneath = root_ / (name + "-beneath"), shown = work() / name;
        fs::create_directories(beneath);
        fs::create_directories(shown);
        EXPECT_EQ(chown(beneath.c_str(), owner, owner), 0);
        std::vector<std::string> argv = {"bindfs"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {beneath.string(), shown.string()});
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            execvp(cargv[0], cargv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "bindfs could not mount (status " << status
                          << "): this test needs root";
        } else {
            mounts_.push_back(shown);
        }
        return shown;
    }

    // A big noise PNG whose encoding takes seconds, so its temporary stays a while.
    void WriteSlowInput(const fs::path& path) {
        OIIO::ImageBuf noise(OIIO::ImageSpec(3000, 3000, 4, OIIO::TypeDesc::UINT16));
        OIIO::ImageBufAlgo::noise(noise, "uniform", 0.0f, 1.0f, false, 3);
        ASSERT_TRUE(noise.write(path.string()));
    }

    // Starts a render of slow.png into `out` and returns once its temporary is on disk
    // in `folder`, or -1 when none appeared.
    pid_t StartSlowWriter(const fs::path& folder, const std::string& out,
                          const std::vector<std::string>& launcher = {}) {
        fs::create_directories(logs() / "slow");
        const pid_t pid =
            StartCommand(work(), logs() / "slow",
                         {"render", "slow.png", "-o", out, "--plugin", MATTRIM_PLUGIN, "-q"}, false,
                         kRoot, launcher);
        for (int waited = 0; waited < 60000; waited += 5) {
            for (const std::string& name : Listing(folder)) {
                if (name.rfind(".mattrim-", 0) == 0) return pid;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "no temporary appeared in " << folder;
        kill(pid, SIGKILL);
        WaitForCommand(pid, logs() / "slow");
        return -1;
    }
};

struct FileSystemCase {
    const char* name;
    std::vector<std::string> options;
    uid_t user;  // who renders
};

// Every render works and leaves only its outputs, whole: new, replacing, by a writer
// that opens files by name (OpenEXR), and frames in flight at once.
TEST_F(SharedFolders, FileSystemsShowingTheirOwnModesAndOwnersTakeEveryOutput) {
    const FileSystemCase cases[] = {
        {"smb_dir_mode_0777", {"--perms=a+rwx"}, kRoot},
        {"fat_umask_022", {"--perms=0755"}, kRoot},
        {"nfs_root_squashed", {"--force-user=nobody", "--force-group=nogroup"}, kRoot},
        {"locks_held_beneath",
         {"--perms=a+rwx", "--enable-lock-forwarding", "--multithreaded"},
         kRoot},
        {"user_all_open", {"--perms=a+rwx"}, kUser},
        {"user_all_root_owned",
         {"--force-user=root", "--force-group=root", "--perms=a+rwx"},
         kUser},
    };
    ASSERT_EQ(RunCommand(work(), logs(), {"render", "in.png", "-o", "plain.png", "-q"}).status, 0);
    const OIIO::ImageBuf plain((work() / "plain.png").string());
    for (const FileSystemCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shown = Bindfs(c.name, c.options, c.user);
        const std::string folder = c.name;
        const auto render = [&](std::vector<std::string> args) {
            const Outcome o = RunCommand(work(), logs(), args, false, c.user);
            EXPECT_EQ(o.status, 0) << o.error;
        };
        render({"render", "in.png", "-o", folder + "/out.png", "-q"});
        render({"render", "in.png", "-o", folder + "/out.png", "-q", "--choke", "3"});
        render({"render", "in.png", "-o", folder + "/out.exr", "-q"});
        render({"render", "in.png", "-o", folder + "/f.%04d.png", "--frames", "1-6", "-q"});
        std::set<std::string> expected = {"out.png", "out.exr"};
        for (int frame = 1; frame <= 6; ++frame) {
            expected.insert("f.000" + std::to_string(frame) + ".png");
        }
        EXPECT_EQ(Listing(shown), expected);
        for (const std::string& name : expected) {
            EXPECT_TRUE(ReadsWhole(shown / name, 640, 320)) << name;
        }
        const OIIO::ImageBuf frame((shown / "f.0006.png").string());
        EXPECT_EQ(OIIO::ImageBufAlgo::compare(frame, plain, 0.0f, 0.0f).nfail, 0u);
    }
}

// A scratch folder of $TMPDIR must be one only this user can enter: where its file
// system shows it open to all, the writers that open by name are refused in one line
// naming OUT, and nothing is left there.
TEST_F(SharedFolders, ATemporaryFolderShowingEveryFolderOpenIsRefused) {
    const fs::path tmp = Bindfs("tmp", {"--perms=a+rwx"});
    const Outcome o = RunCommand(work(), logs(), {"render", "in.png", "-o", "out.exr", "-q"}, false,
                                 kRoot, {"env", "TMPDIR=" + tmp.string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.error, "mattrim: out.exr: the temporary folder '" + tmp.string() +
                           "' gives no folder only this user can enter; set TMPDIR to one that "
                           "does\n");
    EXPECT_EQ(Listing(tmp), std::set<std::string>{});
    EXPECT_EQ(Listing(work()), (std::set<std::string>{"in.png", "tmp"}));
}

// Where modes cannot be trusted, another user renaming every name the command makes
// still gets nothing of theirs written or taken for OUT.
TEST_F(SharedFolders, SwappingNamesWhereModesCannotBeTrustedWritesNothingIntoTheirFile) {
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(work().c_str(), 0755), 0);
    const fs::path shared = Bindfs("shared", {"--perms=a+rwx"});
    EXPECT_GT(RendersWhileNamesAreSwapped(work(), logs(), shared, 30), 0);
}

// A render in another PID namespace with this host's name (a container) writes into
// the folder where a render of this namespace is writing: its clean-up leaves the
// live temporary alone, though that writer's PID names nothing there. Beneath bindfs
// the file system has no unnamed files, so the temporary is on disk all along.
TEST_F(SharedFolders, AWriterInAnotherPidNamespaceLeavesALiveFrameAlone) {
    WriteSlowInput(work() / "slow.png");
    const fs::path shared = Bindfs("shared", {});
    const pid_t slow = StartSlowWriter(shared, "shared/slow.png");
    ASSERT_GT(slow, 0);
    const Outcome other =
        RunCommand(work(), logs(), {"render", "in.png", "-o", "shared/other.png", "-q"}, false,
                   kRoot, kOwnPidNamespace);
    EXPECT_EQ(other.status, 0) << other.error;
    const Outcome o = WaitForCommand(slow, logs() / "slow");
    EXPECT_EQ(o.status, 0) << o.error;
    EXPECT_EQ(Listing(shared), (std::set<std::string>{"other.png", "slow.png"}));
    EXPECT_TRUE(ReadsWhole(shared / "slow.png", 3000, 3000));
    EXPECT_TRUE(ReadsWhole(shared / "other.png", 640, 320));
}

// What a killed writer leaves is removed by the next write into the folder, from
// another PID namespace as from its own: the lock died with its writer.
TEST_F(SharedFolders, ALeftoverOfAKilledWriterIsRemovedFromAnyPidNamespace) {
    WriteSlowInput(work() / "slow.png");
    const fs::path shared = Bindfs("shared", {});
    for (bool own_namespace : {false, true}) {
        SCOPED_TRACE(own_namespace ? "cleaned from another PID namespace" : "from this one");
        const pid_t slow = StartSlowWriter(shared, "shared/slow.png");
        ASSERT_GT(slow, 0);
        kill(slow, SIGKILL);
        WaitForCommand(slow, logs() / "slow");
        const Outcome o =
            RunCommand(work(), logs(), {"render", "in.png", "-o", "shared/other.png", "-q"}, false,
                       kRoot, own_namespace ? kOwnPidNamespace : std::vector<std::string>{});
        EXPECT_EQ(o.status, 0) << o.error;
        EXPECT_EQ(Listing(shared), std::set<std::string>{"other.png"});
    }
}

// Where no lock can be taken (every flock failing, as on a file system without
// locks), a run writes unlocked and removes no leftover: nothing proves it abandoned.
// Once locks work, the next run removes it.
TEST_F(SharedFolders, WhereNoLockCanBeTakenALeftoverIsKept) {
    WriteSlowInput(work() / "slow.png");
    const fs::path shared = Bindfs("shared", {});
    const std::vector<std::string> no_locks = {"env", "LD_PRELOAD=" MATTRIM_NO_LOCKS};
    const pid_t slow = StartSlowWriter(shared, "shared/slow.png", no_locks);
    ASSERT_GT(slow, 0);
    kill(slow, SIGKILL);
    WaitForCommand(slow, logs() / "slow");
    std::set<std::string> left = Listing(shared);
    ASSERT_EQ(left.size(), 1u);
    const std::vector<std::string> render = {"render", "in.png", "-o", "shared/other.png", "-q"};
    const Outcome unlocked = RunCommand(work(), logs(), render, false, kRoot, no_locks);
    EXPECT_EQ(unlocked.status, 0) << unlocked.error;
    left.insert("other.png");
    EXPECT_EQ(Listing(shared), left);
    const Outcome locked = RunCommand(work(), logs(), render);
    EXPECT_EQ(locked.status, 0) << locked.error;
    EXPECT_EQ(Listing(shared), std::set<std::string>{"other.png"});
}

}  // namespace
