// Loading the effect's library the platform's way, as a host does before its first
// call: the descriptor first, then the entry point the descriptor names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/entry.h"

struct EffectModule {
    void* library = nullptr;
    std::vector<uint8_t> descriptor;
};

// Loads the library and reads its descriptor: from the ELF section natively; on
// Windows from the "PIPL" resource, after checking the version record through the
// version API. False and a message otherwise.
bool OpenEffectModule(const std::string& path, EffectModule* module, std::string* error);

// The export of that name; on Windows ordinal 1 must give the same address.
EffectMainFn FindEntryPoint(const EffectModule& module, const std::string& name,
                            std::string* error);

void CloseEffectModule(EffectModule* module);
