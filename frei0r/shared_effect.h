// The one Mattrim.lmx of the process, loaded through the stand-in host on first need.
#pragma once

#include <memory>
#include <string>

#include "frei0r/catalog.h"
#include "lumetra/lumetra.h"

struct SharedEffect {
    std::shared_ptr<lumetra::Plugin> plugin;  // null when it could not be loaded
    std::string failure;                      // why, when null
    Catalog catalog;
};

// Loads once; later calls return the same result, failed or not. A failure to load
// is kept, not thrown.
const SharedEffect& TheSharedEffect();
