// Files compared by what they are on disk, not by how they are named.
#include "output/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

std::optional<FileId> IdentityOf(const std::string& path) {
    struct stat info {};
    // A link and its target give the same FileId, since stat follows links. Any failure of stat
    // gives nullopt, such as a folder on the way that may not be searched.
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

std::optional<FileId> IdentityOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

std::optional<FileId> IdentityAt(int folder, const std::string& name) {
    struct stat info {};
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    // The seconds are widened to 64 bits before the multiplication, which a narrower time_t could
    // overflow: 2 s and 5 ns become 2000000005.
    return FileStamp{{info.st_dev, info.st_ino},
                     info.st_size,
                     int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}
