// A preview session on a file, served from a thread of the test, and clients for it.
#include "tests/preview/preview_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "tests/cli/run_command.h"

// Runs the preview server inside the test process and gives tests two ways to reach it. Open
// builds session, server, serving thread and HTTP client in that order, each needing the one
// before; Close takes them down again, and TearDown calls it for tests that don't. Connect,
// StatusLine and Exchange bypass the HTTP client, so a test controls the exact bytes sent and sees
// how the connection ends.
const std::string kSample = MATTRIM_TEST_DATA "/sample.png";

void Preview::Open(const std::string& input, std::optional<FrameRange> frames) {
    PreviewArgs args;
    args.input = input;
    args.frames = frames;
    args.plugin = MATTRIM_PLUGIN;
    args.program = MATTRIM_COMMAND;
    session_ = OpenSession(args);
    server_ = StartPreviewServer(*session_, 0);
    serving_ = std::thread([this] { Serve(*server_); });
    // A stop before the server runs would be lost.
    while (!server_->http.is_running()) std::this_thread::yield();
    // Bound already: connections wait in the backlog until it accepts.
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port);
    client_->set_read_timeout(30);
}

void Preview::Close() {
    // Null before Open and after an earlier Close, so closing twice does nothing. The join must
    // come before the resets, since the serving thread uses the server, which was started on the
    // session.
    if (server_) {
        server_->http.stop();
        serving_.join();
    }
    client_.reset();
    server_.reset();
    session_.reset();
}

void Preview::TearDown() {
    Close();
    FolderTest::TearDown();
}

int Preview::Status(const std::string& path) {
    const auto result = Get(path);
    // -1 matches no HTTP status, so a lost connection fails a comparison instead of throwing.
    return result ? result->status : -1;
}

void Preview::ExpectSamePicture(const std::string& query, const std::vector<std::string>& args,
                                const std::string& output) {
    const auto result = Get(Root() + "render?" + query);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << query << ": " << result->body;
    std::ofstream(Path("screen.png"), std::ios::binary) << result->body;
    std::vector<std::string> render{"render"};
    render.insert(render.end(), args.begin(), args.end());
    render.insert(render.end(), {"--plugin", MATTRIM_PLUGIN, "--quiet"});
    const CommandResult command = RunMattrim(folder(), render);
    ASSERT_EQ(command.status, 0) << command.err;
    const FileContents screen = ReadFile(Path("screen.png")), file = ReadFile(Path(output));
    EXPECT_EQ(screen.layout.format, OIIO::TypeDesc::UINT8);
    EXPECT_EQ(MaxDifference(screen.pixels, file.pixels, 255), 0) << query;
}

int Connect(int port, int seconds) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Bounds each blocking call, so a silent server makes recv fail after `seconds` instead of
    // hanging the test.
    const timeval wait{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string StatusLine(int socket) {
    std::string answer;
    char buffer[512];
    // Searches all bytes so far, as a line end may be split between two reads. Bytes received past
    // it are dropped.
    for (ssize_t n; answer.find("\r\n") == std::string::npos &&
                    (n = recv(socket, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, size_t(n));
    }
    return answer.substr(0, answer.find("\r\n"));
}

std::string Exchange(int port, const std::string& bytes) {
    const int fd = Connect(port);
    std::string status;
    // MSG_NOSIGNAL turns a closed peer into an error rather than a SIGPIPE that would end the test
    // program.
    if (fd >= 0 && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size())) {
        status = StatusLine(fd);
    }
    if (fd >= 0) close(fd);
    return status;
}
