// Running the built command in a folder, as a user would, and looking at the folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct Outcome {
    int status = -1;    // exit status; 128 + signal when a signal ended it
    std::string error;  // standard error
    long max_resident_kb = 0;
};

// Starts the command in `folder`; its output streams go outside it, to `logs`. With
// `without_proc` it runs in a mount namespace of its own where /proc is not mounted
// (the child says so on standard error and exits 127 where that is not allowed).
// A non-zero `as_user` runs it as that user, group the same number. A `launcher`
// (a program found on PATH and its arguments) runs the command as its last arguments.
pid_t StartCommand(const std::filesystem::path& folder, const std::filesystem::path& logs,
                   const std::vector<std::string>& args, bool without_proc = false,
                   uid_t as_user = 0, const std::vector<std::string>& launcher = {});
Outcome WaitForCommand(pid_t pid, const std::filesystem::path& logs);
Outcome RunCommand(const std::filesystem::path& folder, const std::filesystem::path& logs,
                   const std::vector<std::string>& args, bool without_proc = false,
                   uid_t as_user = 0, const std::vector<std::string>& launcher = {});

// Where a run without /proc says something about the command: not in sanitizer
// builds, whose runtime cannot find the stack there and reports errors that are not.
#ifdef MATTRIM_SANITIZED
constexpr bool kRunsWithoutProc = false;
#else
constexpr bool kRunsWithoutProc = true;
#endif

std::string ReadAll(const std::filesystem::path& path);

// Relative path to permissions and contents of regular files; other kinds (folders,
// FIFOs, links) by a marker no file holds, unread.
using Snapshot = std::map<std::string, std::string>;
Snapshot Take(const std::filesystem::path& root);

// Names added, removed or changed from `before` to `after`.
std::string Changes(const Snapshot& before, const Snapshot& after);
