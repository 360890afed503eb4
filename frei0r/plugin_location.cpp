// Where the bridge finds Mattrim.lmx.
#include "frei0r/plugin_location.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// The folder this library was loaded from, with its trailing slash; empty when the
// loader cannot say, so the file name alone is tried.
std::string OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PluginPath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::string own = info.dli_fname;
    size_t slash = own.rfind('/');
    return slash == std::string::npos ? std::string() : own.substr(0, slash + 1);
}

}  // namespace

std::string PluginPath() {
    const char* chosen = std::getenv(kPluginPathVariable);
    if (chosen != nullptr && *chosen != '\0') return chosen;
    return OwnFolder() + kPluginFileName;
}
