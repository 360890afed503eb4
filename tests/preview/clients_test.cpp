// Hostile local clients as real sockets: heads without end, trickling and idle
// connections, requests of many ranges, and Ctrl-C while renders wait their turn.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "preview/connection.h"
#include "tests/cli/run_command.h"
#include "tests/preview/preview_fixture.h"

namespace {

constexpr size_t kFloodBytes = size_t(64) << 20;

// Sends `start`, then `filler` over and over until the server stops taking it or
// kFloodBytes went; returns how much went.
size_t Flood(int socket, const std::string& start, const std::string& filler) {
    size_t sent = 0;
    for (const std::string* bytes = &start; sent < kFloodBytes; bytes = &filler) {
        const ssize_t n = send(socket, bytes->data(), bytes->size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    return sent;
}

// A request head sent a byte every 50 ms, without end, from a thread of its own.
class Trickle {
public:
    Trickle(int port, const std::string& path) : socket_(Connect(port, 30)) {
        thread_ = std::thread([this, path] {
            const std::string head = "GET " + path + " HTTP/1.1\r\nX-Slow: ";
            for (size_t i = 0; !stop_; ++i) {
                const char byte = i < head.size() ? head[i] : 'a';
                if (send(socket_, &byte, 1, MSG_NOSIGNAL) != 1) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~Trickle() {
        stop_ = true;
        thread_.join();
        close(socket_);
    }
    int socket() const { return socket_; }

private:
    int socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The server reads no more of a head than its limits, answers 431 and ends the
// connection, whether or not the path holds the token.
TEST_F(Preview, HeadsWithoutEndGet431AndTheirConnectionEnds) {
    Open(kSample);
    struct Case {
        const char* what;
        std::string start_of_headers;
        std::string filler;  // sent again and again
    };
    const Case cases[] = {
        {"a header line without end", "X-A: ", std::string(65536, 'a')},
        {"header lines without end", "",
         [] {
             std::string lines;
             while (lines.size() < 65536) lines += "X-A: b\r\n";
             return lines;
         }()},
        {"line feeds without end", "", std::string(65536, '\n')},
    };
    for (const Case& c : cases) {
        for (const std::string& path : {Root() + "info", std::string("/")}) {
            const int socket = Connect(server_->port);
            const std::string start =
                "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port) +
                "\r\n" + c.start_of_headers;
            const size_t sent = Flood(socket, start, c.filler);
            EXPECT_EQ(StatusLine(socket).substr(0, 12), "HTTP/1.1 431") << c.what << " " << path;
            EXPECT_LT(sent, kFloodBytes / 4) << c.what << " " << path << ": the server read on";
            close(socket);
        }
    }
    EXPECT_EQ(Status(Root() + "info"), 200);
}

// The limits are the head's: its header lines and its bytes, the blank line too.
TEST_F(Preview, HeadsAtTheLimitsAreServedAndPastThemRefused) {
    Open(kSample);
    const std::string start = "GET " + Root() + "info HTTP/1.1\r\n";
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port) + "\r\n";
    // `lines` header lines, Host the first, and the head `bytes` long (0: as short as may be).
    const auto head = [&](int lines, size_t bytes) {
        std::string text = start + host;
        for (int i = 1; i < lines; ++i) text += "X-" + std::to_string(i) + ": b\r\n";
        if (bytes > text.size() + 2) {
            // Padding in lines under the library's own 8 KiB a line.
            for (size_t left = bytes - text.size() - 2; left > 0;) {
                const size_t line = std::min<size_t>(left, 8000);
                text += "X-P: " + std::string(line - 7, 'p') + "\r\n";
                left -= line;
            }
        }
        return text + "\r\n";
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* status;
    };
    const Case cases[] = {
        {"the most header lines", head(kMaxHeaderLines, 0), "200"},
        {"a header line too many", head(kMaxHeaderLines + 1, 0), "431"},
        {"the most bytes", head(8, kMaxHeadBytes), "200"},
        {"a byte too many", head(8, kMaxHeadBytes + 1), "431"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Exchange(server_->port, c.bytes).substr(0, 12),
                  std::string("HTTP/1.1 ") + c.status)
            << c.what << " (" << c.bytes.size() << " bytes)";
    }
}

// A byte now and then keeps no connection: the whole head has a deadline.
TEST_F(Preview, ATrickledHeadIsCutAtItsDeadline) {
    Open(kSample);
    const Trickle slow(server_->port, Root() + "info");
    EXPECT_EQ(StatusLine(slow.socket()).substr(0, 12), "HTTP/1.1 408");
}

// Connections that trickle their heads, and many that send nothing, leave the page's
// requests their threads.
TEST_F(Preview, TricklingAndIdleConnectionsLeaveThePageServed) {
    Open(kSample);
    std::vector<std::unique_ptr<Trickle>> slow;
    for (int i = 0; i < 4; ++i) slow.push_back(std::make_unique<Trickle>(server_->port, Root()));
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) idle.push_back(Connect(server_->port));
    const auto answer = Get(Root() + "render?choke=2");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    for (int socket : idle) close(socket);
}

// A request refused for want of the token ends its connection with the answer.
TEST_F(Preview, RefusedRequestsEndTheirConnection) {
    Open(kSample);
    const std::string request =
        "GET /info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port) + "\r\n\r\n";
    std::vector<int> sockets;
    for (int i = 0; i < 40; ++i) {
        sockets.push_back(Connect(server_->port, 3));
        send(sockets.back(), request.data(), request.size(), MSG_NOSIGNAL);
    }
    for (int socket : sockets) {
        EXPECT_EQ(StatusLine(socket).substr(0, 12), "HTTP/1.1 403");
        char rest[4096];
        ssize_t n = 0;
        while ((n = recv(socket, rest, sizeof rest, 0)) > 0) {
        }
        EXPECT_EQ(n, 0) << "the connection stays open";
        close(socket);
    }
    EXPECT_EQ(Status(Root() + "info"), 200);
}

// Ranges are not served: every answer is the whole picture, however many parts
// were asked.
TEST_F(Preview, RangesGetTheWholeAnswer) {
    Open(kSample);
    const std::string path = Root() + "render?as=rgba&choke=3";
    const auto whole = Get(path);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->body.size(), size_t(640 * 320 * 4));
    const auto parts = [](int count, const std::string& part) {
        std::string ranges = "bytes=";
        for (int i = 0; i < count; ++i) ranges += (i ? "," : "") + part;
        return ranges;
    };
    for (const std::string& ranges :
         {parts(1, "0-99"), parts(2, "100-199"), parts(300, "0-799999"), parts(2500, "0-")}) {
        const auto answer = client_->Get(path.c_str(), {{"Range", ranges}});
        ASSERT_TRUE(answer) << ranges.substr(0, 40);
        EXPECT_EQ(answer->status, 200) << ranges.substr(0, 40);
        EXPECT_FALSE(answer->has_header("Content-Range"));
        EXPECT_TRUE(answer->body == whole->body) << ranges.substr(0, 40);
    }
}

// A frame large enough that its render is still going when the signals come.
void WriteLargeFrame(const std::string& path) {
    const int width = 4000, height = 2400;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y);
            p[3] = (x / 40 + y / 40) % 2 ? 255 : uint8_t(x * 255 / width);
        }
    }
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, OIIO::ImageSpec(width, height, 4, OIIO::TypeDesc::UINT8)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) && out->close());
}

// `mattrim preview` of a large frame, run as a command, and where it listens.
class StopSignals : public FolderTest {
protected:
    void Start() {
        WriteLargeFrame(Path("large.tif"));
        preview_ =
            StartMattrim(folder(), {"preview", Path("large.tif"), "--plugin", MATTRIM_PLUGIN});
        std::smatch address;
        std::string said;
        for (int wait = 0; wait < 600; ++wait) {
            std::ifstream out(preview_.out_path);
            said.assign(std::istreambuf_iterator<char>(out), {});
            if (std::regex_search(said, address, std::regex("127\\.0\\.0\\.1:(\\d+)(/\\w+/)")))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(address.empty()) << said;
        port_ = std::stoi(address[1]);
        root_ = address[2];
    }
    // A request for the whole frame as raw bytes, sent on a connection of its own.
    int Ask(const std::string& query) {
        const int socket = Connect(port_, 60);
        const std::string request = "GET " + root_ + "render?as=rgba&" + query +
                                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                    "\r\n\r\n";
        send(socket, request.data(), request.size(), MSG_NOSIGNAL);
        return socket;
    }

    RunningCommand preview_;
    int port_ = 0;
    std::string root_;
};

// The first Ctrl-C refuses the renders waiting their turn and stops once the one in
// flight is done.
TEST_F(StopSignals, TheFirstRefusesTheRendersWaiting) {
    Start();
    constexpr int kRenders = 12;
    std::vector<std::string> answers(kRenders);
    std::atomic<int> asked{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kRenders; ++i) {
        clients.emplace_back([&, i] {
            const int socket = Ask("choke=" + std::to_string(i + 1));
            ++asked;
            answers[i] = StatusLine(socket).substr(0, 12);
            close(socket);
        });
    }
    // Once the server has read them.
    while (asked < kRenders) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(preview_.pid, SIGINT);
    for (std::thread& client : clients) client.join();
    const CommandResult result = Finish(preview_);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("mattrim preview: stopped"), std::string::npos) << result.err;
    for (const std::string& status : answers) {
        EXPECT_TRUE(status == "HTTP/1.1 200" || status == "HTTP/1.1 503" || status.empty())
            << status;
    }
    EXPECT_GE(std::count(answers.begin(), answers.end(), "HTTP/1.1 503"), 1)
        << "renders waiting their turn were rendered";
}

// While the first waits for what is in flight (here an answer its client does not
// take), a second Ctrl-C ends the command at once.
TEST_F(StopSignals, TheSecondEndsAtOnce) {
    Start();
    const int stalled = Ask("choke=3");  // and never read
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(preview_.pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(preview_.pid, SIGINT);
    const CommandResult result = Finish(preview_);
    close(stalled);
    EXPECT_EQ(result.status, 128 + SIGINT) << result.err;
    EXPECT_NE(result.err.find("ended at once"), std::string::npos) << result.err;
}

}  // namespace
