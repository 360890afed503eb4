// Output files appear whole or not at all, and nobody else who may write OUT's folder
// can make the command write into their file or pass their file off as OUT.
//
// The threat: in a folder others may write (one without the sticky bit, a share whose
// server decides who may do what), another user can rename any entry the command
// makes and put a link or a file of their own under its name, between any two calls
// that use the name. A folder checked by its mode and owner cannot stop them where the
// file system shows modes and owners of its own (SMB dir_mode, a FAT umask, a squashed
// NFS export), so OUT's side trusts neither:
// - The file is made, never opened by a name someone could have prepared: unnamed
//   (O_TMPFILE) where the file system has it, else under a fresh random name with
//   O_CREAT|O_EXCL|O_NOFOLLOW, which fails on anything already there, a link too.
//   From then on it is reached through its descriptor only.
// - It takes OUT's name by renameat on the folder's descriptor, which moves a name and
//   follows no link. Then the entry at OUT must be the file the descriptor holds (its
//   device and inode), or the write fails: what was swapped in under the temporary
//   name has been moved there instead, and is not reported as written.
//
// A writer killed mid-write can leave its temporary (`.mattrim-` and 16 hex digits).
// It is removed only when provably abandoned: its writer holds an exclusive flock on
// it from before it has a name until it is gone, which the kernel drops only when the
// writer closes it or dies. A clean-up that can take the lock knows the writer is
// gone, whatever PID namespace or host name it had. NFS (lockd, or v4) and SMB
// (byte-range locks) keep the lock at the server, seen by every client; a share
// mounted with locks kept per machine (NFS nolock or local_lock, CIFS nobrl) cannot
// show another machine's lock, and a write there can lose its temporary to a clean-up
// elsewhere: it then fails with one line, leaving nothing. Where no lock can be taken,
// nothing is removed.
//
// Writers that only open files by name get a link in a folder of $TMPDIR only this
// user can enter, checked by its mode and owner: a link followed by name is safe only
// where nobody else can swap it.
#include "output/atomic_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string_view>

#include "common/errors.h"
#include "common/owned_fd.h"
#include "output/file_identity.h"

namespace {

// Temporaries and link folders are named the prefix and 16 random hex digits, and the
// clean-up looks at no other name.
constexpr std::string_view kPrefix = ".mattrim-";
constexpr size_t kRandomDigits = 16;
// Fresh names tried: a clash of random names is one in 2^64; a clean-up or another
// user taking the name just made is retried too.
constexpr int kAttempts = 100;

// What writes in progress have on disk, for the signal handler: only unlink(),
// rmdir() and the re-raise may run there. Frames may be written on several threads.
struct CleanupSlot {
    std::atomic<int> state{0};  // 0 free, 1 claimed, 2 paths set
    char file[PATH_MAX];        // the temporary or the link
    char folder[PATH_MAX];      // the link's folder; empty for a temporary
};
CleanupSlot g_slots[kMaxTemporaries];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveAndReraise(int signal_number) {
    RemoveTemporaries();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string NameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string FreshName() {
    std::random_device random;
    const unsigned long long value = (uint64_t(random()) << 32) | random();
    char digits[kRandomDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", value);
    return std::string(kPrefix) + digits;
}

bool IsTemporaryName(std::string_view name) {
    return name.size() == kPrefix.size() + kRandomDigits &&
           name.substr(0, kPrefix.size()) == kPrefix &&
           std::all_of(name.begin() + kPrefix.size(), name.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Whether `name` in `folder` is, now, what `fd` holds.
bool StillNamed(int folder, const std::string& name, int fd) {
    const auto named = IdentityAt(folder, name);
    return named && named == IdentityOf(fd);
}

// The lock a writer holds on what it has on disk while alive. False when another
// holds it, or where the file system has no locks.
bool TakeLock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Locks what was just made as `name`: false when a clean-up came first (it holds the
// lock, or has removed the name) or someone swapped the name. Where the file system
// has no locks the write goes on unlocked: no clean-up can take a lock there either.
bool Claim(int folder, const std::string& name, int fd) {
    if (!TakeLock(fd) && errno == EWOULDBLOCK) return false;
    return StillNamed(folder, name, fd);
}

// Removes the link of a link folder; it holds nothing else.
void EmptyFolder(int folder) {
    DIR* files = fdopendir(fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!files) return;
    while (const dirent* file = readdir(files)) unlinkat(folder, file->d_name, 0);
    closedir(files);
}

// Removes a temporary or link folder whose writer is gone: only while holding its
// lock, and only when its name still reaches what was locked.
void RemoveIfAbandoned(int folder, const char* name) {
    struct stat info {};
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    const bool is_folder = S_ISDIR(info.st_mode);
    if (!is_folder && !S_ISREG(info.st_mode)) return;
    // Read-write: NFS grants an exclusive lock only on a file open for writing.
    const int mode = is_folder ? O_RDONLY | O_DIRECTORY : O_RDWR;
    OwnedFd entry(openat(folder, name, mode | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (entry.fd < 0 || IdentityOf(entry.fd) != FileId{info.st_dev, info.st_ino} ||
        !TakeLock(entry.fd) || !StillNamed(folder, name, entry.fd)) {
        return;
    }
    if (is_folder) EmptyFolder(entry.fd);
    unlinkat(folder, name, is_folder ? AT_REMOVEDIR : 0);
}

// What writers that are gone (killed mid-write) left in `folder`, looked for once per
// folder and run: a sequence writes many frames into one.
void RemoveAbandoned(int folder) {
    static std::mutex lock;
    static std::set<FileId> cleaned;
    const auto self = IdentityOf(folder);
    if (!self) return;
    {
        std::lock_guard hold(lock);
        if (!cleaned.insert(*self).second) return;
    }
    DIR* entries = fdopendir(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!entries) return;
    while (const dirent* entry = readdir(entries)) {
        if (IsTemporaryName(entry->d_name)) RemoveIfAbandoned(folder, entry->d_name);
    }
    closedir(entries);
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

// Tells the signal handler where a write's entries are.
void Track(CleanupSlot& slot, const std::string& file, const std::string& folder) {
    slot.state = 1;
    Copy(slot.file, file);
    Copy(slot.folder, folder);
    slot.state = 2;
}

// The write in progress: its descriptor, its temporary name, and its cleanup.
struct Pending {
    const std::string& out;
    const std::string folder_path;
    const std::string name;
    OwnedFd folder;
    OwnedFd file;
    std::string temporary;  // the file's name in `folder` until it is OUT's, if any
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
        if (!temporary.empty()) unlinkat(folder.fd, temporary.c_str(), 0);
        slot.state = 0;
    }

    void name_temporary(const std::string& candidate) {
        temporary = candidate;
        Track(slot, folder_path + "/" + temporary, "");
    }

    // Unnamed until complete where the platform can give it a name later.
    void open_file() {
        if (access("/proc/self/fd", X_OK) == 0) {
            file.reset(openat(folder.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
            if (file.fd >= 0) {
                TakeLock(file.fd);  // before any clean-up can see it
                return;
            }
        }
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const std::string candidate = FreshName();
            file.reset(openat(folder.fd, candidate.c_str(),
                              O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (file.fd < 0 && errno == EEXIST) continue;
            if (file.fd < 0) {
                throw Failure(out + ": cannot create a file in '" + folder_path +
                              "': " + ErrnoReason(errno));
            }
            name_temporary(candidate);
            if (Claim(folder.fd, temporary, file.fd)) return;
            temporary.clear();  // the clean-up that took it removes it
            slot.state = 1;
        }
        throw Failure(out + ": cannot create a file in '" + folder_path +
                      "': every fresh name was taken at once");
    }

    // Links the file under a fresh name, just before the rename: another user swapping
    // names then has an instant to try, not the whole write. A link replaces nothing.
    // The name it had goes. False (errno set) where the file system has no links.
    bool link_afresh() {
        const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const std::string candidate = FreshName();
            if (linkat(file.fd, "", folder.fd, candidate.c_str(), AT_EMPTY_PATH) == 0 ||
                linkat(AT_FDCWD, self.c_str(), folder.fd, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
                    0) {
                if (!temporary.empty()) unlinkat(folder.fd, temporary.c_str(), 0);
                name_temporary(candidate);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        errno = EEXIST;
        return false;
    }

    void publish() {
        if (!link_afresh() && temporary.empty()) {
            throw Failure(out + ": cannot give the file its name: " + ErrnoReason(errno));
        }
        if (renameat(folder.fd, temporary.c_str(), folder.fd, name.c_str()) != 0) {
            throw Failure(out + ": cannot move into place: " + ErrnoReason(errno));
        }
        temporary.clear();
        if (!StillNamed(folder.fd, name, file.fd)) {
            throw Failure(out + ": someone else swapped the file written for one of theirs");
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

// A folder of $TMPDIR only this user can enter, holding one link, and its cleanup.
struct LinkFolder {
    const std::string& out;
    const std::string parent_path = TemporaryFolder();
    OwnedFd parent;
    OwnedFd own;
    std::string name;  // of `own` in `parent`
    std::string link;  // in `own`
    CleanupSlot& slot = ClaimSlot();

    explicit LinkFolder(const std::string& path)
        : out(path), parent(open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (parent.fd < 0) {
            slot.state = 0;
            throw Failure(out + ": cannot open the temporary folder '" + parent_path +
                          "': " + ErrnoReason(errno));
        }
    }
    ~LinkFolder() {
        if (!link.empty()) unlinkat(own.fd, link.c_str(), 0);
        if (!name.empty()) unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR);
        slot.state = 0;
    }

    void make() {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const std::string candidate = FreshName();
            if (mkdirat(parent.fd, candidate.c_str(), 0700) != 0) {
                if (errno == EEXIST) continue;
                throw Failure(out + ": cannot create a folder in the temporary folder '" +
                              parent_path + "': " + ErrnoReason(errno));
            }
            own.reset(openat(parent.fd, candidate.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat info {};
            // Shown open to others, or another user's put in its place.
            if (own.fd < 0 || fstat(own.fd, &info) != 0 || info.st_uid != geteuid() ||
                (info.st_mode & 077) != 0) {
                // rmdir takes it only while empty, ours or not.
                unlinkat(parent.fd, candidate.c_str(), AT_REMOVEDIR);
                throw Failure(out + ": the temporary folder '" + parent_path +
                              "' gives no folder only this user can enter; set TMPDIR to one "
                              "that does");
            }
            if (Claim(parent.fd, candidate, own.fd)) {
                name = candidate;
                Track(slot, "", parent_path + "/" + name);
                return;
            }
        }
        throw Failure(out + ": cannot create a folder in the temporary folder '" + parent_path +
                      "': every fresh name was taken at once");
    }

    // A name for `fd`, ending in `file_name`.
    std::string link_to(int fd, const std::string& file_name) {
        const std::string target = "/proc/self/fd/" + std::to_string(fd);
        if (symlinkat(target.c_str(), own.fd, file_name.c_str()) != 0) {
            throw Failure(out + ": cannot make a link in the temporary folder '" + parent_path +
                          "': " + ErrnoReason(errno));
        }
        link = file_name;
        const std::string inside = parent_path + "/" + name;
        Track(slot, inside + "/" + link, inside);
        return slot.file;
    }
};

// `text` with every `from` made `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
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
        if (slot.file[0]) unlink(slot.file);
        if (slot.folder[0]) rmdir(slot.folder);
    }
}

void RemoveTemporaryOnSignal() {
    struct sigaction action {};
    action.sa_handler = RemoveAndReraise;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kCleanupSignals) sigaction(signal_number, &action, nullptr);
    std::atexit(RemoveTemporaries);
}

void WithNameFor(int fd, const std::string& path,
                 const std::function<void(const std::string& name)>& use) {
    LinkFolder folder(path);
    RemoveAbandoned(folder.parent.fd);
    folder.make();
    const std::string name = folder.link_to(fd, NameOf(path));
    try {
        use(name);
    } catch (const Failure& failure) {
        // The writer's words name the link; the user knows OUT.
        throw Failure(Replaced(failure.what(), name, path));
    }
}
