// Output files appear whole or not at all. The file is written through a
// descriptor this process owns: unnamed (O_TMPFILE) where the platform has it, else
// made under a fresh name beside OUT; it gets OUT's name only when complete, by a
// rename through the folder's descriptor, checked to have moved this very file, so
// no other user can swap what is being written.
#pragma once

#include <functional>
#include <string>

// Outputs that may be in progress at once, on any threads.
constexpr int kMaxTemporaries = 64;

// Refuses, before anything is rendered, an OUT that cannot be written: a name longer
// than its folder allows (UsageError), an existing OUT that is not a regular file or
// that the user may not write (Failure).
void CheckOutputPath(const std::string& path);

// Calls write(fd) with an empty file opened read-write, then gives it OUT's name,
// replacing OUT and keeping the replaced file's mode, owner and group where allowed.
// If write throws or anything fails, nothing is left and OUT is untouched. The
// caller checks its own writes through fd; the data is synced before the rename.
void WriteAtomically(const std::string& path, const std::function<void(int fd)>& write);

// Calls use(name) with a name ending in OUT's file name that reaches `fd`, for a
// writer that only opens files by name: a symbolic link to the descriptor in a folder
// of the temporary directory only this user can enter, removed afterwards. A Failure
// from `use` naming the link names `path` instead.
void WithNameFor(int fd, const std::string& path,
                 const std::function<void(const std::string& name)>& use);

// Removes what a write in progress has on disk; safe in a signal handler.
void RemoveTemporaries();

// An interrupt or termination signal, or a library calling exit(), removes the
// temporaries first; a signal then ends the program as it would have.
void RemoveTemporaryOnSignal();

// The reason errno gives, for a message: "no space left on device".
std::string ErrnoReason(int error);
