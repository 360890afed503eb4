// For the command until it includes lumetra.h alone, where Split now is.
#pragma once

#include "lumetra/lumetra.h"
