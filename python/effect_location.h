// Where the module finds Mattrim.lmx when no path is given: beside the module, as in
// the build folder, or where `cmake --install` puts it.
#pragma once

#include <string>

// Throws lumetra::Error naming both places when the effect is in neither.
std::string DefaultEffectPath();
