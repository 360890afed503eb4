// The process's resident memory, from /proc/self, in bytes.
#pragma once

#include <cstdint>

int64_t ResidentBytes();      // now
int64_t PeakResidentBytes();  // the most since start, or since ResetPeakResident

// Starts the peak afresh from the current resident size; false where the kernel
// does not allow it, and then the peak counts from the start of the process.
bool ResetPeakResident();
