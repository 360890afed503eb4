// mattrim: chokes and spreads the alpha matte of image files through the effect.
// Failures become one line on standard error and an exit status: 1 for a failed
// run, 2 for bad usage.
#include <OpenImageIO/imageio.h>
#include <malloc.h>

#include <cstdio>
#include <exception>
#include <new>

#include "cli/args.h"
#include "cli/bench_command.h"
#include "cli/info_command.h"
#include "cli/preview_command.h"
#include "cli/render_command.h"
#include "common/errors.h"
#include "output/atomic_output.h"

namespace {

int Run(const ParsedArgs& args) {
    switch (args.kind) {
        case CommandKind::Render:
            return RunRender(args.render);
        case CommandKind::Info:
            return RunInfo(args.info);
        case CommandKind::Bench:
            return RunBench(args.bench);
        case CommandKind::Preview:
            return RunPreview(args.preview);
        case CommandKind::Done:
            break;
    }
    return kExitOk;
}

int Report(const char* message, int status) {
    std::fprintf(stderr, "%s\n", ErrorLine(message).c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Buffers of a megabyte or more go back to the system when freed: with frames in
    // flight on many threads, each thread's heap would keep the most it ever held.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    RemoveTemporaryOnSignal();
    // A file is read only by the reader its first bytes name, never by any that accepts it.
    OIIO::attribute("try_all_readers", 0);
    try {
        return Run(ParseArgs(argc, argv));
    } catch (const UsageError& e) {
        return Report(e.what(), kExitUsage);
    } catch (const std::bad_alloc&) {
        return Report("out of memory", kExitFailed);
    } catch (const std::exception& e) {
        return Report(e.what(), kExitFailed);
    }
}
