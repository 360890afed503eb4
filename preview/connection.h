// One connection to the preview server, bounded before the HTTP library parses a
// byte of it. cpp-httplib 0.11 reads a request's head without limit (a header line
// without end grows without end), lets a client that sends a byte a second keep its
// thread for ever, and keeps idle connections while others wait for a thread; so the
// head is read here, within a size, a count of lines and a time, and handed to the
// library whole. Idle waits give way to connections waiting for a thread, and an
// answer must be taken by the client within a deadline.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>

// A request's head: the request line, its header lines and the blank line.
constexpr size_t kMaxHeadBytes = 32 * 1024;
constexpr int kMaxHeaderLines = 100;
constexpr auto kHeadTime = std::chrono::seconds(2);  // from the head's first byte to its end
// Between requests, or before the first: a connection waits this long for a request,
// or this much shorter while other connections wait for a thread.
constexpr auto kIdleTime = std::chrono::seconds(5);
constexpr auto kGiveWayTime = std::chrono::milliseconds(100);
constexpr auto kAnswerTime = std::chrono::seconds(10);  // from an answer's first byte to its last
constexpr int kRequestsPerConnection = 100;

// Shared by a server's connections.
struct ConnectionLoad {
    std::atomic<int> waiting{0};                  // accepted, not yet given a thread
    const std::atomic<bool>* stopping = nullptr;  // then no request is read any more
};

// The server's threads, counting the connections that wait for one.
httplib::TaskQueue* NewConnectionQueue(ConnectionLoad& load, size_t threads);

// Parses and answers one request from `stream`; `last` asks for the connection to end
// with the answer, and `closed` says the client asked so. False: the connection is broken.
using ProcessRequest = std::function<bool(httplib::Stream& stream, bool last, bool& closed)>;

// Answers requests on `socket` until the client closes, a bound is reached or the
// server stops, then closes it. A head too large gets 431, one too slow 408, each
// with `headers`, and the connection ends.
void ServeConnection(int socket, const ConnectionLoad& load, const httplib::Headers& headers,
                     const ProcessRequest& process);

// For a request handler: the connection ends once this request's answer is sent.
// (Handlers run on the connection's thread, inside ServeConnection.)
void EndConnectionAfterAnswer();
