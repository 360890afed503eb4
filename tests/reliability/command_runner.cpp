// Running the built command in a folder, as a user would, and looking at the folder.
#include "tests/reliability/command_runner.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// The child's mount namespace without /proc, as in a container that has none.
bool HideProc() {
    // Only /proc made private, so the unmount stays in this namespace: in a chroot "/"
    // is no mount point to change.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        umount2("/proc", MNT_DETACH) != 0) {
        std::fprintf(stderr, "test: cannot unmount /proc here (%s): run as root\n",
                     std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Snapshot Take(const fs::path& root) {
    Snapshot s;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        const auto status = entry.symlink_status();
        const std::string mode = std::to_string(int(status.permissions()));
        if (fs::is_regular_file(status)) {
            s[name] = mode + ":" + ReadAll(entry.path());
        } else {
            s[name] = std::string("\0<kind ", 7) + std::to_string(int(status.type())) + ">";
        }
    }
    return s;
}

std::string Changes(const Snapshot& before, const Snapshot& after) {
    std::string changes;
    for (const auto& [name, contents] : after) {
        const auto it = before.find(name);
        if (it == before.end())
            changes += " added " + name;
        else if (it->second != contents)
            changes += " changed " + name;
    }
    for (const auto& entry : before) {
        if (!after.count(entry.first)) changes += " removed " + entry.first;
    }
    return changes;
}

// Another user may not reach a build under a private home (/root): they run copies of
// the command and its plug-in beside the logs, named relative to the folder, which
// they enter as root does.
std::vector<std::string> CommandFor(const fs::path& folder, const fs::path& logs,
                                    const std::vector<std::string>& args, uid_t as_user) {
    std::vector<std::string> argv = {MATTRIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!as_user) return argv;
    const fs::path bin = logs / "bin";
    fs::create_directories(bin);
    fs::permissions(bin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    // Copied once: a file system's daemon may still hold a finished run's memory, and
    // with it the program, a moment after the run is reaped.
    const auto copy = fs::copy_options::skip_existing;
    fs::copy_file(MATTRIM_PATH, bin / "mattrim", copy);
    fs::copy_file(MATTRIM_PLUGIN, bin / "Mattrim.lmx", copy);
    const fs::path relative = fs::relative(bin, folder);
    argv[0] = (relative / "mattrim").string();
    argv.insert(argv.end(), {"--plugin", (relative / "Mattrim.lmx").string()});
    return argv;
}

pid_t StartCommand(const fs::path& folder, const fs::path& logs,
                   const std::vector<std::string>& args, bool without_proc, uid_t as_user,
                   const std::vector<std::string>& launcher) {
    const fs::path err = logs / "stderr";
    std::vector<std::string> argv = CommandFor(folder, logs, args, as_user);
    argv.insert(argv.begin(), launcher.begin(), launcher.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0 || !freopen((logs / "stdout").c_str(), "w", stdout) ||
            !freopen(err.c_str(), "w", stderr) || (without_proc && !HideProc()) ||
            (as_user && (setgid(as_user) != 0 || setuid(as_user) != 0))) {
            _exit(127);
        }
        execvp(cargv[0], cargv.data());
        _exit(127);
    }
    return pid;
}

Outcome WaitForCommand(pid_t pid, const fs::path& logs) {
    const fs::path err = logs / "stderr";
    Outcome o;
    int wstatus = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &wstatus, 0, &usage) != pid) return o;
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    o.error = ReadAll(err);
    o.max_resident_kb = usage.ru_maxrss;
    return o;
}

Outcome RunCommand(const fs::path& folder, const fs::path& logs,
                   const std::vector<std::string>& args, bool without_proc, uid_t as_user,
                   const std::vector<std::string>& launcher) {
    return WaitForCommand(StartCommand(folder, logs, args, without_proc, as_user, launcher), logs);
}
