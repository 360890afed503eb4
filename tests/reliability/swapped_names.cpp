// Another user of a shared folder who swaps every name the command makes there.
#include "tests/reliability/swapped_names.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "tests/reliability/command_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// Renames every entry made in `folder` as it appears, and puts a link to `victim`
// (or a folder holding one) in its place.
[[noreturn]] void SwapEverything(const fs::path& folder, const fs::path& victim) {
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(3);
    const int watch = inotify_init();
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        _exit(4);
    }
    alignas(inotify_event) char events[64 * 1024];
    std::set<std::string> planted;  // its own entries, which it leaves alone
    for (int stolen = 0;;) {
        const ssize_t got = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            const std::string name = event->len ? event->name : "";
            if (name.empty() || name == "out.png" || name.rfind("stolen", 0) == 0 ||
                !planted.insert(name).second) {
                continue;
            }
            const fs::path entry = folder / name;
            const bool was_folder = (event->mask & IN_ISDIR) != 0;
            if (rename(entry.c_str(), (folder / ("stolen" + std::to_string(stolen++))).c_str())) {
                continue;
            }
            if (was_folder) {
                mkdir(entry.c_str(), 0700);
                symlink(victim.c_str(), (entry / "out.png").c_str());
            } else {
                symlink(victim.c_str(), entry.c_str());
            }
        }
    }
}

}  // namespace

int RendersWhileNamesAreSwapped(const fs::path& work, const fs::path& logs, const fs::path& shared,
                                int runs) {
    const fs::path victim = logs / "theirs.txt";
    std::ofstream(victim) << "their file\n";
    EXPECT_EQ(chown(victim.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(chmod(victim.c_str(), 0666), 0);
    const std::string out = (fs::relative(shared, work) / "out.png").string();

    const pid_t attacker = fork();
    if (attacker == 0) SwapEverything(shared, victim);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int written = 0;
    for (int run = 0; run < runs; ++run) {
        const Outcome o =
            RunCommand(work, logs, {"render", "in.png", "-o", out, "-q", "--downsample", "1/4"});
        EXPECT_TRUE(o.status == 0 || o.status == 1) << o.error;
        struct stat info {};
        if (o.status == 0) {
            EXPECT_EQ(lstat((shared / "out.png").c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode)) << "OUT became another user's link";
            EXPECT_EQ(info.st_uid, getuid());
            ++written;
        }
    }
    kill(attacker, SIGKILL);
    int status = 0;
    waitpid(attacker, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the other user's process stopped early: " << status;
    EXPECT_TRUE(ReadAll(victim) == "their file\n") << "the other user's file was written";
    return written;
}
