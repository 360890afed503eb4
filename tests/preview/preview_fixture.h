// A preview session on a file, served from a thread of the test, and clients for it:
// cpp-httplib's, and raw sockets that send bytes as they are.
#pragma once

#include <httplib.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "preview/server.h"
#include "tests/cli/test_images.h"

extern const std::string kSample;  // tests/data/sample.png, 640x320

class Preview : public FolderTest {
protected:
    void Open(const std::string& input, std::optional<FrameRange> frames = std::nullopt);
    void Close();  // the server stopped, the session closed
    void TearDown() override;
    std::string Root() const { return "/" + server_->token + "/"; }
    httplib::Result Get(const std::string& path) { return client_->Get(path.c_str()); }
    int Status(const std::string& path);
    // The server's picture for `query` and `mattrim render` of `args`, as files.
    void ExpectSamePicture(const std::string& query, const std::vector<std::string>& args,
                           const std::string& output);

    std::unique_ptr<PreviewSession> session_;
    std::unique_ptr<PreviewServer> server_;
    std::thread serving_;
    std::unique_ptr<httplib::Client> client_;
};

// A connection of its own to 127.0.0.1:port, its reads given up after `seconds`.
int Connect(int port, int seconds = 10);

// The answer's status line, read from `socket` ("" when none came).
std::string StatusLine(int socket);

// The status line the server answers to bytes sent as they are, on a connection of
// their own (left open for writing: the server drops a request whose sender has
// half closed).
std::string Exchange(int port, const std::string& bytes);
