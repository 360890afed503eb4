// One connection to the preview server, bounded before the HTTP library parses it.
#include "preview/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// How often an idle wait looks whether the server stops or others wait.
constexpr auto kLookAgain = std::chrono::milliseconds(20);
// What a connection that ends with a refusal may still send: read and dropped, so
// that its client reads the answer instead of a reset.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr size_t kDrainBytes = 1 << 20;

thread_local bool end_after_answer = false;

// True once `socket` is ready for `events` (or failed), false at `deadline`.
bool ReadyBy(int socket, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd wait{socket, events, 0};
        const int n = poll(&wait, 1, int(std::min<decltype(left)>(left, 1000)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return true;  // the next call on it says why
    }
}

bool SendAll(int socket, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        if (!ReadyBy(socket, POLLOUT, deadline)) return false;
        const ssize_t n = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
        if (n > 0) bytes.remove_prefix(size_t(n));
    }
    return true;
}

void Address(int socket, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    const int got = peer ? getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size)
                         : getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    if (got != 0 || address.ss_family != AF_INET) return;
    const auto& inet = reinterpret_cast<const sockaddr_in&>(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &inet.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(inet.sin_port);
}

// One request's head for the library, and its answer to the client. The head
// alone is read: requests here carry no body, and what follows belongs to the next.
class RequestStream final : public httplib::Stream {
public:
    RequestStream(int socket, std::string head) : socket_(socket), head_(std::move(head)) {}

    bool is_readable() const override { return read_ < head_.size(); }
    bool is_writable() const override { return ReadyBy(socket_, POLLOUT, AnswerDeadline()); }
    ssize_t read(char* bytes, size_t size) override {
        const size_t n = std::min(size, head_.size() - read_);
        std::memcpy(bytes, head_.data() + read_, n);
        read_ += n;
        return ssize_t(n);
    }
    ssize_t write(const char* bytes, size_t size) override {
        return SendAll(socket_, {bytes, size}, AnswerDeadline()) ? ssize_t(size) : -1;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(socket_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(socket_, false, ip, port);
    }
    socket_t socket() const override { return socket_; }

private:
    // The answer's deadline runs from its first byte: the render before it is ours.
    Clock::time_point AnswerDeadline() const {
        if (!answer_deadline_) answer_deadline_ = Clock::now() + kAnswerTime;
        return *answer_deadline_;
    }

    int socket_;
    std::string head_;
    size_t read_ = 0;
    mutable std::optional<Clock::time_point> answer_deadline_;
};

struct Connection {
    int socket;
    std::string pending;  // read past the last head: the next request's start
};

// Waits for the next request's first byte; false when the connection should end.
bool AwaitRequest(const Connection& connection, const ConnectionLoad& load) {
    if (!connection.pending.empty()) return true;
    const auto start = Clock::now();
    for (;;) {
        if (load.stopping && *load.stopping) return false;
        const auto limit =
            start + (load.waiting > 0 ? Clock::duration(kGiveWayTime) : Clock::duration(kIdleTime));
        const auto now = Clock::now();
        if (now >= limit) return false;
        if (ReadyBy(connection.socket, POLLIN, std::min(limit, now + kLookAgain))) return true;
    }
}

enum class HeadEnd { Complete, TooLarge, TooSlow, Closed };

// Reads up to the blank line that ends a head; its bytes go to `head`.
HeadEnd ReadHead(Connection& connection, std::string& head) {
    const auto deadline = Clock::now() + kHeadTime;
    std::string& pending = connection.pending;
    for (;;) {
        const size_t blank = pending.find("\r\n\r\n");
        const size_t size = blank == std::string::npos ? pending.size() : blank + 4;
        // The request line, the header lines and the blank line.
        const auto lines = std::count(pending.begin(), pending.begin() + ptrdiff_t(size), '\n');
        if (size > kMaxHeadBytes || lines > kMaxHeaderLines + 2) return HeadEnd::TooLarge;
        if (blank != std::string::npos) {
            head = pending.substr(0, size);
            pending.erase(0, size);
            return HeadEnd::Complete;
        }
        if (!ReadyBy(connection.socket, POLLIN, deadline)) return HeadEnd::TooSlow;
        char bytes[4096];
        const ssize_t n = recv(connection.socket, bytes, sizeof bytes, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return HeadEnd::Closed;
        if (n > 0) pending.append(bytes, size_t(n));
    }
}

void Refuse(const Connection& connection, HeadEnd why, const httplib::Headers& headers) {
    const bool large = why == HeadEnd::TooLarge;
    const std::string text =
        large ? "request head too large: at most " + std::to_string(kMaxHeaderLines) +
                    " header lines and " + std::to_string(kMaxHeadBytes) + " bytes\n"
              : "request head too slow: it must arrive within " +
                    std::to_string(std::chrono::seconds(kHeadTime).count()) + " s\n";
    std::string answer = large ? "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                               : "HTTP/1.1 408 Request Timeout\r\n";
    for (const auto& [name, value] : headers) answer += name + ": " + value + "\r\n";
    answer += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
              std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    SendAll(connection.socket, answer, Clock::now() + kAnswerTime);
}

void EndConnection(const Connection& connection, bool drain) {
    if (drain) {
        shutdown(connection.socket, SHUT_WR);
        const auto deadline = Clock::now() + kDrainTime;
        char bytes[4096];
        for (size_t dropped = 0;
             dropped < kDrainBytes && ReadyBy(connection.socket, POLLIN, deadline);) {
            const ssize_t n = recv(connection.socket, bytes, sizeof bytes, 0);
            if (n <= 0) break;
            dropped += size_t(n);
        }
    }
    shutdown(connection.socket, SHUT_RDWR);
    close(connection.socket);
}

// httplib's thread pool, and a count of the connections queued for it.
class ConnectionQueue final : public httplib::TaskQueue {
public:
    ConnectionQueue(ConnectionLoad& load, size_t threads) : load_(load), pool_(threads) {}
    void enqueue(std::function<void()> serve) override {
        ++load_.waiting;
        pool_.enqueue([this, serve = std::move(serve)] {
            --load_.waiting;
            serve();
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    ConnectionLoad& load_;
    httplib::ThreadPool pool_;
};

}  // namespace

httplib::TaskQueue* NewConnectionQueue(ConnectionLoad& load, size_t threads) {
    return new ConnectionQueue(load, threads);
}

void ServeConnection(int socket, const ConnectionLoad& load, const httplib::Headers& headers,
                     const ProcessRequest& process) {
    Connection connection{socket, {}};
    bool drain = false;
    for (int n = 0; n < kRequestsPerConnection && AwaitRequest(connection, load); ++n) {
        std::string head;
        const HeadEnd end = ReadHead(connection, head);
        if (end != HeadEnd::Complete) {
            if (end != HeadEnd::Closed) Refuse(connection, end, headers);
            drain = end != HeadEnd::Closed;
            break;
        }
        RequestStream stream(socket, std::move(head));
        bool closed = false;
        end_after_answer = false;
        const bool answered = process(stream, n + 1 == kRequestsPerConnection, closed);
        if (!answered || closed || end_after_answer) {
            drain = end_after_answer;
            break;
        }
    }
    EndConnection(connection, drain);
}

void EndConnectionAfterAnswer() { end_after_answer = true; }
