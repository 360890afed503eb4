// Fuzz target: the host's descriptor reader on arbitrary bytes. It must answer with a
// descriptor or a reason, never read outside the span, and give the same answer twice.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "lumetra/services/descriptor.h"

namespace {

bool SameDescriptor(const lumetra::Descriptor& a, const lumetra::Descriptor& b) {
    return a.kind == b.kind && a.name == b.name && a.category == b.category &&
           a.match_name == b.match_name && a.entry_point == b.entry_point &&
           a.version == b.version && a.out_flags == b.out_flags && a.out_flags2 == b.out_flags2;
}

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "descriptor reader: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const lumetra::DescriptorResult first = lumetra::ParseDescriptor(bytes);
    const lumetra::DescriptorResult again = lumetra::ParseDescriptor(bytes);
    if (first.error != again.error || !SameDescriptor(first.descriptor, again.descriptor)) {
        Fault("two readings of the same bytes differ");
    }
    // The host names the plug-in by these, so a sound descriptor must carry them.
    if (first.error.empty() && first.descriptor.entry_point.empty()) {
        Fault("accepted without an entry point");
    }
    return 0;
}
