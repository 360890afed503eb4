// Where the build puts the fixture plug-ins.
#pragma once

#include <string>

inline std::string FixturePath(const std::string& name) {
    return std::string(LUMETRA_FIXTURE_DIR) + "/" + name + ".lmx";
}
