// mattrim.so opened as a frei0r host opens it: by path, through its f0r_ symbols only.
#include "tests/frei0r/frei0r_api.h"

#include <dlfcn.h>

namespace {

// Opens the plug-in library and fills a table of its entry points, each looked up by name and cast
// to the type of its field. A failed open returns at once with only the error set.
template <typename F>
void Find(void* library, const char* name, F& function, std::string& error) {
    function = reinterpret_cast<F>(dlsym(library, name));
    // Keeps the first missing name only, so later lookups still run and a partly filled table
    // comes back with a non-empty error.
    if (function == nullptr && error.empty()) error = std::string("missing ") + name;
}

}  // namespace

Frei0rApi OpenFrei0r(const std::string& path, std::string& error) {
    Frei0rApi api;
    error.clear();
    api.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (api.library == nullptr) {
        error = dlerror();
        return api;
    }
    Find(api.library, "f0r_init", api.init, error);
    Find(api.library, "f0r_deinit", api.deinit, error);
    Find(api.library, "f0r_get_plugin_info", api.get_plugin_info, error);
    Find(api.library, "f0r_get_param_info", api.get_param_info, error);
    Find(api.library, "f0r_construct", api.construct, error);
    Find(api.library, "f0r_destruct", api.destruct, error);
    Find(api.library, "f0r_set_param_value", api.set_param_value, error);
    Find(api.library, "f0r_get_param_value", api.get_param_value, error);
    Find(api.library, "f0r_update", api.update, error);
    return api;
}
