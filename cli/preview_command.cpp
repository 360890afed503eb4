// mattrim preview: a live page on 127.0.0.1 for choosing the settings of a render.
#include "cli/preview_command.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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

}  // namespace

int RunPreview(const PreviewArgs& args) {
    const std::unique_ptr<PreviewSession> session = OpenSession(args);
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const std::unique_ptr<PreviewServer> server = StartPreviewServer(*session, args.port);
    std::atomic<bool> ended{false};
    std::thread serving([&] {
        Serve(*server);
        ended = true;
    });
    // The server's stop is lost before it runs: the address is given once it does,
    // so a signal after it always stops it.
    while (!server->http.is_running() && !ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::printf("mattrim preview: open %s\n(Ctrl-C stops it)\n", PreviewAddress(*server).c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    server->http.stop();
    serving.join();
    std::fprintf(stderr, "mattrim preview: stopped\n");
    return kExitOk;
}
