// mattrim.so opened as a frei0r host opens it: by path, through its f0r_ symbols only.
#pragma once

#include <string>

extern "C" {
#include <frei0r.h>
}

struct Frei0rApi {
    void* library = nullptr;
    decltype(&f0r_init) init = nullptr;
    decltype(&f0r_deinit) deinit = nullptr;
    decltype(&f0r_get_plugin_info) get_plugin_info = nullptr;
    decltype(&f0r_get_param_info) get_param_info = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) set_param_value = nullptr;
    decltype(&f0r_get_param_value) get_param_value = nullptr;
    decltype(&f0r_update) update = nullptr;
};

// Opens the library and finds every function; an empty error means success.
Frei0rApi OpenFrei0r(const std::string& path, std::string& error);
