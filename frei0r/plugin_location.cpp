// Where the bridge finds Mattrim.lmx.
#include "frei0r/plugin_location.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

// The folder of a path, with its trailing slash; empty for a bare file name.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path this library was loaded by, and the file it names once links are
// followed; both empty when the loader cannot say, so the file name alone is tried.
struct OwnFile {
    std::string loaded;
    std::string resolved;
};

OwnFile FindOwnFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PluginPath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    char resolved[PATH_MAX];
    return {info.dli_fname, realpath(info.dli_fname, resolved) ? resolved : info.dli_fname};
}

}  // namespace

std::string PluginPath() {
    const char* chosen = std::getenv(kPluginPathVariable);
    if (chosen != nullptr && *chosen != '\0') return chosen;
    // Packages link the plug-in into a frei0r folder and keep the effect beside the
    // real file; a copy beside the link, as it was found before, is taken too.
    const OwnFile own = FindOwnFile();
    const std::string beside_file = FolderOf(own.resolved) + kPluginFileName;
    const std::string beside_link = FolderOf(own.loaded) + kPluginFileName;
    if (access(beside_file.c_str(), F_OK) != 0 && access(beside_link.c_str(), F_OK) == 0) {
        return beside_link;
    }
    return beside_file;
}
