// mattrim preview's web server: on 127.0.0.1 only, every request carries the
// session's random token as the first piece of its path, and nothing but the
// page, the session's facts and renders of the named files is served.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "preview/connection.h"
#include "preview/session.h"

// cpp-httplib's server, each connection served within connection.h's bounds.
class BoundedHttpServer : public httplib::Server {
public:
    ConnectionLoad load;

private:
    bool process_and_close_socket(socket_t socket) override;
};

struct PreviewServer {
    BoundedHttpServer http;
    PreviewSession* session = nullptr;
    std::string token;  // 32 hex digits from the system's random source
    int port = 0;
};

// Binds 127.0.0.1:port (0: any free port). Throws Failure when it cannot.
std::unique_ptr<PreviewServer> StartPreviewServer(PreviewSession& session, int port);

// http://127.0.0.1:PORT/TOKEN/, the address to open.
std::string PreviewAddress(const PreviewServer& server);

// Answers requests until StopPreviewServer.
void Serve(PreviewServer& server);

// Takes no more connections or requests and refuses the renders waiting for the
// effect; Serve returns once the render in flight is done.
void StopPreviewServer(PreviewServer& server);
