// For the preview until it includes lumetra.h alone: the rectangle algebra is
// host/rect.h, in the global namespace beside IntRect.
#pragma once

#include "host/rect.h"

namespace lumetra {
using ::Intersect;
using ::IsEmpty;
}  // namespace lumetra
