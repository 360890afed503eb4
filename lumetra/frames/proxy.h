// For the preview until it includes lumetra.h alone, where ShrinkLayer now is.
#pragma once

#include "lumetra/lumetra.h"
