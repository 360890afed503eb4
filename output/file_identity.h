// Files compared by what they are on disk, not by how they are named: two names
// (a link, "./a", "../x/a") can reach one file.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
    auto operator<=>(const FileId&) const = default;
};

// nullopt when nothing exists at `path`.
std::optional<FileId> IdentityOf(const std::string& path);
// The file an open descriptor holds.
std::optional<FileId> IdentityOf(int fd);
// What `name` in the open folder `folder` is: a link itself, not what it names.
std::optional<FileId> IdentityAt(int folder, const std::string& name);

// What a file's metadata says of its content: which file, its size, its last change.
struct FileStamp {
    FileId id;
    off_t size = 0;
    int64_t changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// nullopt when nothing exists at `path`.
std::optional<FileStamp> StampOf(const std::string& path);
