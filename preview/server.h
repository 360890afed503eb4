// mattrim preview's web server: on 127.0.0.1 only, every request carries the
// session's random token as the first piece of its path, and nothing but the
// page, the session's facts and renders of the named files is served.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "preview/session.h"

struct PreviewServer {
    httplib::Server http;
    PreviewSession* session = nullptr;
    std::string token;  // 32 hex digits from the system's random source
    int port = 0;
};

// Binds 127.0.0.1:port (0: any free port). Throws Failure when it cannot.
std::unique_ptr<PreviewServer> StartPreviewServer(PreviewSession& session, int port);

// http://127.0.0.1:PORT/TOKEN/, the address to open.
std::string PreviewAddress(const PreviewServer& server);

// Answers requests until http.stop() is called.
void Serve(PreviewServer& server);
