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
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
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

pid_t StartCommand(const fs::path& folder, const fs::path& logs,
                   const std::vector<std::string>& args, bool without_proc, uid_t as_user) {
    const fs::path err = logs / "stderr";
    std::vector<std::string> argv = {MATTRIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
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
        execv(cargv[0], cargv.data());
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
                   const std::vector<std::string>& args, bool without_proc, uid_t as_user) {
    return WaitForCommand(StartCommand(folder, logs, args, without_proc, as_user), logs);
}
