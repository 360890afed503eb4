// The process's resident memory, from /proc/self, in bytes.
#include "cli/resident_memory.h"

#include <fstream>
#include <string>

namespace {

// A "Name:   1234 kB" line of /proc/self/status.
int64_t StatusKiB(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    int64_t kib = 0;
    while (status >> key) {
        if (key == name + ":") {
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

}  // namespace

int64_t ResidentBytes() { return StatusKiB("VmRSS") * 1024; }

int64_t PeakResidentBytes() { return StatusKiB("VmHWM") * 1024; }

bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}
