// Where the module finds Mattrim.lmx when no path is given.
#include "python/effect_location.h"

#include <dlfcn.h>

#include <filesystem>

#include "lumetra/lumetra.h"

// Asks the dynamic linker which library file holds this very function, then looks for the effect
// relative to that file's folder, so the working directory plays no part in finding the module.
std::string DefaultEffectPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DefaultEffectPath), &info) || !info.dli_fname) {
        throw lumetra::Error("cannot tell where the mattrim module lies: give the effect's path");
    }
    const std::filesystem::path folder = std::filesystem::path(info.dli_fname).parent_path();
    const std::filesystem::path beside = folder / "Mattrim.lmx";
    const std::filesystem::path installed = (folder / MATTRIM_INSTALLED_EFFECT).lexically_normal();
    // With an error code, a path that cannot be examined counts as absent and the search goes on
    // instead of throwing.
    std::error_code error;
    if (std::filesystem::exists(beside, error)) return beside.string();
    if (std::filesystem::exists(installed, error)) return installed.string();
    throw lumetra::Error("no Mattrim.lmx beside the module (" + beside.string() + ") nor at " +
                         installed.string() + ": give the effect's path, mattrim.Effect(PATH)");
}
