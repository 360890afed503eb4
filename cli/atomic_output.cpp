// Output files appear whole or not at all: written beside OUT under a temporary
// name, then renamed into place.
#include "cli/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/errors.h"

namespace {

// The temporaries being written, one per frame in flight, for the signal handler;
// only unlink() and the re-raise may run there.
struct TemporarySlot {
    std::atomic<int> state{0};  // 0 free, 1 claimed, 2 path set
    char path[4096];
};
TemporarySlot g_temporaries[kMaxTemporaries];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveAndReraise(int signal_number) {
    for (TemporarySlot& slot : g_temporaries) {
        if (slot.state.load() == 2) unlink(slot.path);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

std::string Reason() { return std::strerror(errno); }

// Files are created 0600; give the result the mode a plain create would have.
void UsualMode(int fd) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

// The data is on disk before the name points at it.
bool Flush(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool flushed = fsync(fd) == 0;
    close(fd);
    return flushed;
}

// The slot holds the name before the file exists, so a signal at any moment after
// mkstemp finds it.
TemporarySlot& ClaimSlot(const std::string& pattern) {
    for (TemporarySlot& slot : g_temporaries) {
        int expected = 0;
        if (slot.state.compare_exchange_strong(expected, 1)) {
            std::memcpy(slot.path, pattern.c_str(), pattern.size() + 1);
            slot.state = 2;
            return slot;
        }
    }
    throw Failure(pattern + ": more outputs in progress at once than the command tracks");
}

struct Temporary {
    TemporarySlot& slot;
    std::string path;
    bool kept = false;
    ~Temporary() {
        if (!kept && !path.empty()) unlink(path.c_str());
        slot.state = 0;
    }
};

}  // namespace

void WriteAtomically(const std::string& path,
                     const std::function<void(const std::string& temporary)>& write) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::string name = (folder / Join({".", target.filename().string(), ".XXXXXX"})).string();
    if (name.size() >= sizeof g_temporaries[0].path) throw Failure(path + ": path too long");

    Temporary temporary{ClaimSlot(name), ""};
    const int fd = mkstemp(temporary.slot.path);
    if (fd < 0)
        throw Failure(path + ": cannot create a file in '" + folder.string() + "': " + Reason());
    temporary.path = temporary.slot.path;
    UsualMode(fd);
    close(fd);

    write(temporary.path);
    if (!Flush(temporary.path)) throw Failure(path + ": cannot flush to disk: " + Reason());
    if (std::rename(temporary.path.c_str(), path.c_str()) != 0) {
        throw Failure(path + ": cannot move into place: " + Reason());
    }
    temporary.kept = true;
}

void RemoveTemporaryOnSignal() {
    struct sigaction action {};
    action.sa_handler = RemoveAndReraise;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kCleanupSignals) sigaction(signal_number, &action, nullptr);
}
