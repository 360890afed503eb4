// "HS World Suite": what the host tells about a world.
#pragma once

#include <cstdint>

#include "host/world.h"

namespace lumetra {

int32_t HostGetPixelFormat(const EffectWorld* world, uint32_t* tag);

}  // namespace lumetra
