// Copies that bypass the caches, for results written once and handed over.
#pragma once

#include <cstddef>

// As memcpy, but `to` is written past the caches: an ordinary store first reads each
// line of a frame that is not in the caches, so writing a 4K result would read as
// much memory as it writes, and push out of the caches what the next pass reads.
void StreamCopy(void* to, const void* from, size_t bytes);
