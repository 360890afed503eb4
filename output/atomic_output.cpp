// Output files appear whole or not at all: written through a descriptor this
// process owns, unnamed where the platform allows, renamed into place by folder
// descriptors when complete.
#include "output/atomic_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "common/errors.h"

namespace {

// Private folders carry the machine and the process that made them, so a later run
// on the same machine can tell those of a writer that is gone.
constexpr const char* kPrivatePrefix = ".mattrim-";

// What writes in progress have on disk, for the signal handler: only unlink(),
// rmdir() and the re-raise may run there. Frames may be written on several threads.
struct CleanupSlot {
    std::atomic<int> state{0};  // 0 free, 1 claimed, 2 paths set
    char file[PATH_MAX];        // empty: the file has no name
    char folder[PATH_MAX];
};
CleanupSlot g_slots[kMaxTemporaries];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveAndReraise(int signal_number) {
    RemoveTemporaries();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string NameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "host";
    for (char* c = name; *c; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) *c = '_';
    }
    return name;
}

std::string OwnPrefix() {
    return Join({kPrivatePrefix, HostName(), "-", std::to_string(getpid()), "-"});
}

// The process named by a private folder of this machine, or 0.
pid_t WriterOf(const char* entry) {
    const std::string mine = Join({kPrivatePrefix, HostName(), "-"});
    if (std::strncmp(entry, mine.c_str(), mine.size()) != 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(entry + mine.size(), &end, 10);
    return end && *end == '-' && pid > 0 ? pid_t(pid) : 0;
}

// Private folders left by writers of this machine that are gone (killed mid-write),
// looked for once per folder and run: a sequence writes many frames into one.
void RemoveAbandoned(int folder) {
    static std::mutex lock;
    static std::set<std::pair<dev_t, ino_t>> cleaned;
    struct stat self {};
    if (fstat(folder, &self) != 0) return;
    {
        std::lock_guard hold(lock);
        if (!cleaned.insert({self.st_dev, self.st_ino}).second) return;
    }
    const int scan = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = scan >= 0 ? fdopendir(scan) : nullptr;
    if (!entries) {
        if (scan >= 0) close(scan);
        return;
    }
    while (const dirent* entry = readdir(entries)) {
        const pid_t writer = WriterOf(entry->d_name);
        if (writer == 0 || kill(writer, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
            continue;
        }
        const int inside = openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (DIR* files = inside >= 0 ? fdopendir(inside) : nullptr) {
            while (const dirent* file = readdir(files)) unlinkat(inside, file->d_name, 0);
            closedir(files);
        } else if (inside >= 0) {
            close(inside);
        }
        unlinkat(folder, entry->d_name, AT_REMOVEDIR);
    }
    closedir(entries);
}

// A folder only this user can enter, made in `folder` and opened by descriptor.
struct PrivateFolder {
    std::string name;
    int fd = -1;
};

PrivateFolder MakePrivateFolder(const std::string& out, int folder) {
    std::random_device random;
    const std::string prefix = OwnPrefix();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + std::to_string(random() % 1000000000u);
        if (mkdirat(folder, name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            throw Failure(out + ": cannot create a folder beside it: " + ErrnoReason(errno));
        }
        const int fd =
            openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        // Another user may have renamed ours away and put their own in its place.
        if (fd < 0 || fstat(fd, &info) != 0 || info.st_uid != geteuid() ||
            (info.st_mode & 077) != 0) {
            if (fd >= 0) close(fd);
            throw Failure(out + ": the folder beside it was changed by someone else");
        }
        return {name, fd};
    }
    throw Failure(out + ": cannot create a folder beside it");
}

CleanupSlot& ClaimSlot() {
    for (CleanupSlot& slot : g_slots) {
        int expected = 0;
        if (slot.state.compare_exchange_strong(expected, 1)) return slot;
    }
    throw Failure("more outputs in progress at once than the command tracks");
}

void Copy(char (&to)[PATH_MAX], const std::string& from) {
    if (from.size() >= PATH_MAX) throw Failure(from + ": path too long");
    std::memcpy(to, from.c_str(), from.size() + 1);
}

// The write in progress: its descriptor, where it is on disk, and its cleanup.
struct Pending {
    const std::string& out;
    const std::string folder_path;
    const std::string name;
    Descriptor folder;
    Descriptor file{-1};
    PrivateFolder own;
    CleanupSlot& slot = ClaimSlot();

    explicit Pending(const std::string& path)
        : out(path),
          folder_path(FolderOf(path)),
          name(NameOf(path)),
          folder(open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (folder.fd < 0) {
            slot.state = 0;
            throw Failure(out + ": cannot open the folder '" + folder_path +
                          "': " + ErrnoReason(errno));
        }
    }
    ~Pending() {
        if (!own.name.empty()) {
            unlinkat(own.fd, name.c_str(), 0);
            close(own.fd);
            unlinkat(folder.fd, own.name.c_str(), AT_REMOVEDIR);
        }
        slot.state = 0;
    }

    void make_private_folder() {
        own = MakePrivateFolder(out, folder.fd);
        const std::string inside = folder_path + "/" + own.name;
        Copy(slot.folder, inside);
        Copy(slot.file, inside + "/" + name);
        slot.state = 2;
    }

    // Unnamed until complete where the platform can give it a name later.
    void open_file() {
        if (access("/proc/self/fd", X_OK) == 0) {
            file.fd = openat(folder.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (file.fd >= 0) return;
        }
        make_private_folder();
        file.fd =
            openat(own.fd, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file.fd < 0) {
            throw Failure(out + ": cannot create a file in '" + folder_path +
                          "': " + ErrnoReason(errno));
        }
    }

    void publish() {
        if (own.name.empty()) {
            make_private_folder();
            const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
            if (linkat(file.fd, "", own.fd, name.c_str(), AT_EMPTY_PATH) != 0 &&
                linkat(AT_FDCWD, self.c_str(), own.fd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                throw Failure(out + ": cannot give the file its name: " + ErrnoReason(errno));
            }
        }
        if (renameat(own.fd, name.c_str(), folder.fd, name.c_str()) != 0) {
            throw Failure(out + ": cannot move into place: " + ErrnoReason(errno));
        }
        fsync(folder.fd);
    }
};

// The replaced file's permissions, as cp keeps them when it writes into one; a new
// file gets what a plain create would give it.
void CarryPermissions(const Pending& p) {
    struct stat old {};
    if (fstatat(p.folder.fd, p.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(old.st_mode)) {
        // Read once: umask can only be read by setting it, for the whole process.
        static const mode_t mask = [] {
            const mode_t m = umask(0);
            umask(m);
            return m;
        }();
        fchmod(p.file.fd, 0666 & ~mask);
        return;
    }
    if (fchown(p.file.fd, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] const int ignored = fchown(p.file.fd, uid_t(-1), old.st_gid);
    }
    fchmod(p.file.fd, old.st_mode & 01777);
}

std::string TemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

std::string ErrnoReason(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

void CheckOutputPath(const std::string& path) {
    const std::string folder = FolderOf(path), name = NameOf(path);
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name.empty() || name == "." || name == "..") {
        throw UsageError("-o '" + path + "': not a file name");
    }
    if (name.size() > size_t(longest > 0 ? longest : NAME_MAX)) {
        throw UsageError("-o '" + path + "': the file name is longer than the " +
                         std::to_string(longest > 0 ? longest : NAME_MAX) +
                         " bytes its folder allows");
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return;
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        throw Failure(path + ": exists and is not a regular file");
    }
    if (S_ISREG(info.st_mode) && access(path.c_str(), W_OK) != 0) {
        throw Failure(path + ": exists and may not be written: " + ErrnoReason(errno));
    }
}

void WriteAtomically(const std::string& path, const std::function<void(int fd)>& write) {
    CheckOutputPath(path);
    Pending pending(path);
    RemoveAbandoned(pending.folder.fd);
    pending.open_file();
    write(pending.file.fd);
    CarryPermissions(pending);
    if (fsync(pending.file.fd) != 0) {
        throw Failure(path + ": cannot write to disk: " + ErrnoReason(errno));
    }
    pending.publish();
}

void RemoveTemporaries() {
    for (CleanupSlot& slot : g_slots) {
        if (slot.state.load() != 2) continue;
        unlink(slot.file);
        rmdir(slot.folder);
    }
}

void RemoveTemporaryOnSignal() {
    struct sigaction action {};
    action.sa_handler = RemoveAndReraise;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kCleanupSignals) sigaction(signal_number, &action, nullptr);
    std::atexit(RemoveTemporaries);
}

void WithNameFor(int fd, const std::string& file_name,
                 const std::function<void(const std::string& name)>& use) {
    const std::string scratch = TemporaryFolder() + "/" + file_name;
    Pending link(scratch);
    RemoveAbandoned(link.folder.fd);
    link.make_private_folder();
    const std::string target = "/proc/self/fd/" + std::to_string(fd);
    if (symlinkat(target.c_str(), link.own.fd, file_name.c_str()) != 0) {
        throw Failure(scratch + ": cannot make a link: " + ErrnoReason(errno));
    }
    use(link.slot.file);
}
