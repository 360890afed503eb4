// The descriptor in its own ELF section, where the stand-in host looks for it before
// it calls the entry point, as the real host reads the Windows resource.
#include "resources/descriptor.h"

namespace {

// Kept by compiler and linker though no code reads it; internal, so nothing is exported.
[[gnu::used, gnu::retain, gnu::section(".lmx_pipl")]] constexpr auto kDescriptorSection =
    kDescriptor;

}  // namespace
