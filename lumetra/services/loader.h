// Loading a plug-in into the host's record of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/host_state.h"

namespace lumetra {

// Reads the descriptor, opens the library and runs global setup, with `fail`
// armed from the start.
std::unique_ptr<Plugin::State> LoadState(const std::string& path, FaultReporter faults,
                                         const std::vector<FailOnce>& fail);

}  // namespace lumetra
