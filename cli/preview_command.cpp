// mattrim preview: a live page on 127.0.0.1 for choosing the settings of a render.
#include "cli/preview_command.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/errors.h"
#include "preview/server.h"

namespace {

// Blocked in every thread (the server's inherit the mask), and taken by sigwait
// on the main thread, where stopping the server is safe.
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// The render in flight, if any, ends before the server does; meanwhile a second
// signal ends the command at once.
int AwaitStop(const sigset_t& signals, const std::atomic<bool>& served) {
    constexpr timespec kLookAgain{0, 20'000'000};
    while (!served) {
        const int signal = sigtimedwait(&signals, nullptr, &kLookAgain);
        if (signal > 0) {
            std::fprintf(stderr, "mattrim preview: ended at once\n");
            return 128 + signal;
        }
    }
    return kExitOk;
}

}  // namespace

int RunPreview(const PreviewArgs& args) {
    // Before any thread starts (the image library's too), so none of them takes a
    // signal meant for sigwait.
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const std::unique_ptr<PreviewSession> session = OpenSession(args);
    const std::unique_ptr<PreviewServer> server = StartPreviewServer(*session, args.port);
    std::atomic<bool> served{false};
    std::thread serving([&] {
        Serve(*server);
        served = true;
    });
    // The server's stop is lost before it runs: the address is given once it does,
    // so a signal after it always stops it.
    while (!server->http.is_running() && !served) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::printf("mattrim preview: open %s\n(Ctrl-C stops it)\n", PreviewAddress(*server).c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    StopPreviewServer(*server);
    if (!served) std::fprintf(stderr, "mattrim preview: stopping (Ctrl-C again ends it at once)\n");
    if (const int status = AwaitStop(signals, served); status != kExitOk) std::_Exit(status);
    serving.join();
    std::fprintf(stderr, "mattrim preview: stopped\n");
    return kExitOk;
}
