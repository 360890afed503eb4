// The suite broker and the suites it serves. Acquisitions and releases are
// counted per suite, so a plug-in that keeps one is reported at unload.
#include "services/suites.h"

#include <cstring>
#include <span>

#include "host/callbacks.h"
#include "host/codes.h"
#include "lumetra/host_errors.h"
#include "services/blur_suite.h"
#include "services/call_context.h"
#include "services/iterate.h"
#include "services/unprovided.h"
#include "services/world_suite.h"

namespace lumetra {

namespace {

// Hands a plug-in a function table by name and version and counts what it holds. Acquire and
// release look the pair up in one static list; acquire raises the plug-in's count in suites_held,
// release lowers it and refuses at zero. ReportUnreleasedSuites turns what is left into faults.
// The tables are static, so a count of zero frees nothing.
struct ServedSuite {
    const char* name;
    int32_t version;
    const void* table;
};

// Built on the first call and kept for the whole run, so the span and the table pointers outlive
// the call. The first two world slots answer with an error.
std::span<const ServedSuite> Served() {
    static const WorldSuite2 world = {{Unprovided(), Unprovided()}, HostGetPixelFormat};
    static const BlurSuite1 blur = {HostBlur};
    static const IterateFloatSuite1 iterate_float = {HostIterateFloat};
    static const ServedSuite served[] = {
        {kWorldSuiteName, kWorldSuiteVersion, &world},
        {kBlurSuiteName, kBlurSuiteVersion, &blur},
        {kIterateFloatSuiteName, kIterateFloatSuiteVersion, &iterate_float},
    };
    return served;
}

// strncmp stops at the first difference, so it reads no further into the
// plug-in's text than the served name is long.
const ServedSuite* FindSuite(const char* name, int32_t version) {
    if (!name) return nullptr;
    for (const ServedSuite& s : Served()) {
        // The + 1 takes in the closing NUL, so a longer name that merely begins with a served one
        // does not match.
        if (s.version == version && std::strncmp(name, s.name, std::strlen(s.name) + 1) == 0) {
            return &s;
        }
    }
    return nullptr;
}

std::string SuiteText(const std::string& name, int32_t version) {
    std::string text = "suite \"";
    text += name;
    text += "\" version ";
    text += std::to_string(version);
    return text;
}

}  // namespace

int32_t HostAcquireSuite(const char* name, int32_t version, const void** out) {
    // Cleared ahead of everything else, so a refusal or an injected failure leaves null behind.
    if (out) *out = nullptr;
    return ServeCode([&](CallContext& ctx) -> int32_t {
        if (!out) return Refuse(ctx, kHostErrBadArgument, "acquire_suite: nowhere to put it");
        if (int32_t code = Injected(ctx, HostCall::AcquireSuite)) return code;
        const ServedSuite* suite = FindSuite(name, version);
        if (!suite) {
            // The message gives the version alone: `name` is the plug-in's pointer and may be
            // null.
            return Refuse(ctx, kHostErrUnknownSuite,
                          "acquire_suite: no such suite (version " + std::to_string(version) + ")");
        }
        {
            std::lock_guard lock(ctx.plugin->mutex);
            // A missing count starts at 0. It is kept on the plug-in, so a suite acquired in one
            // call can be released in another.
            ++ctx.plugin->suites_held[{suite->name, suite->version}];
        }
        ++Counts(ctx).suites_acquired;
        *out = suite->table;
        return 0;
    });
}

// After two acquisitions, two releases bring the count from 2 to 0; a third is refused and
// reported, and the count stays at 0.
int32_t HostReleaseSuite(const char* name, int32_t version) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        if (int32_t code = Injected(ctx, HostCall::ReleaseSuite)) return code;
        const ServedSuite* suite = FindSuite(name, version);
        if (!suite) {
            return Refuse(ctx, kHostErrUnknownSuite,
                          "release_suite: no such suite (version " + std::to_string(version) + ")");
        }
        bool held;
        {
            std::lock_guard lock(ctx.plugin->mutex);
            // Looking up a suite never acquired adds an entry of 0, which the unload report skips.
            int64_t& count = ctx.plugin->suites_held[{suite->name, suite->version}];
            held = count > 0;
            if (held) --count;
        }
        if (!held) {
            ReportFault(*ctx.plugin, "release_suite: " + SuiteText(suite->name, suite->version) +
                                         " is not held");
            return Refuse(ctx, kHostErrNotFound, "release_suite: suite not held");
        }
        ++Counts(ctx).suites_released;
        return 0;
    });
}

void ReportUnreleasedSuites(Plugin::State& plugin) {
    std::map<std::pair<std::string, int32_t>, int64_t> held;
    {
        std::lock_guard lock(plugin.mutex);
        // Takes the counts away from the plug-in, so a second call reports nothing again and the
        // faults go out with the lock free.
        held.swap(plugin.suites_held);
    }
    for (const auto& [suite, count] : held) {
        // Balanced suites stay in the map at 0. Three acquisitions and one release give a single
        // fault that says 2 times.
        if (count <= 0) continue;
        ReportFault(plugin, SuiteText(suite.first, suite.second) +
                                " acquired and never released (" + std::to_string(count) +
                                (count == 1 ? " time)" : " times)"));
    }
}

}  // namespace lumetra
