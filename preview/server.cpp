// mattrim preview's web server. cpp-httplib (Debian's libcpp-httplib-dev): one
// well-kept header and library, a thread pool, request size limits and timeouts,
// and nothing else pulled in.
#include "preview/server.h"

#include <sys/random.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>

#include "common/errors.h"
#include "common/numbers.h"
#include "preview/page.h"

namespace {

constexpr size_t kMaxBody = 0;  // the API takes no bodies
// Connections wait for their requests on these; renders take turns on the effect.
constexpr int kConnectionThreads = 16;
constexpr size_t kTokenBytes = 16;

// Nothing the page does needs the network, a frame or a referrer.
const httplib::Headers kHeaders = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
     "img-src 'self' blob: data:; connect-src 'self'; frame-ancestors 'none'"},
};

std::string NewToken() {
    unsigned char bytes[kTokenBytes];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        throw Failure("cannot read the system's random source for the token");
    }
    std::string token;
    for (unsigned char b : bytes) {
        static constexpr char kHex[] = "0123456789abcdef";
        token += {kHex[b >> 4], kHex[b & 15]};
    }
    return token;
}

// Same time whatever the text, so the token cannot be found a digit at a time.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ |= a[i] ^ b[i];
    return differ == 0;
}

// A name of this machine's loopback, on any port (an SSH tunnel forwards another
// port here). The name of another site that was pointed at 127.0.0.1 is refused,
// so a page of that site gets nothing even with the token.
bool LoopbackHost(std::string_view host) {
    const size_t colon = host.rfind(':');
    if (colon != std::string_view::npos && host.back() != ']') {
        const std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        host = host.substr(0, colon);
    }
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

enum class Admission { Served, Redirected, Refused };

// The token opens the path: /TOKEN/..., and /TOKEN alone is sent there.
Admission Admit(const PreviewServer& server, const httplib::Request& request) {
    if (!LoopbackHost(request.get_header_value("Host"))) return Admission::Refused;
    const std::string_view path = request.path;
    const size_t end = server.token.size() + 1;
    if (path.size() < end || path[0] != '/' || !SameText(path.substr(1, end - 1), server.token)) {
        return Admission::Refused;
    }
    if (path.size() == end) return Admission::Redirected;
    return path[end] == '/' ? Admission::Served : Admission::Refused;
}

bool HasBody(const httplib::Request& request) {
    return request.has_header("Transfer-Encoding") ||
           (request.has_header("Content-Length") &&
            request.get_header_value("Content-Length") != "0");
}

void Text(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

// Header values must be printable ASCII; file names need not be.
std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        if (c > 0x20 && c < 0x7f && c != '%') {
            encoded += char(c);
        } else {
            encoded += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return encoded;
}

// The picture, its size and place, what its bytes hold, and the render command for it.
void Picture(httplib::Response& response, const ScreenPicture& picture, PictureForm form) {
    static constexpr const char* kPixels[] = {"rgba", "alpha", "gray"};
    const IntRect& at = picture.place;
    response.set_header("X-Mattrim-Size", Join({std::to_string(at.right - at.left), "x",
                                                std::to_string(at.bottom - at.top)}));
    response.set_header("X-Mattrim-Place",
                        Join({std::to_string(at.left), ",", std::to_string(at.top)}));
    response.set_header("X-Mattrim-Command", PercentEncoded(picture.command));
    if (form == PictureForm::Screen) {
        response.set_header("X-Mattrim-Pixels", kPixels[int(picture.pixels)]);
        if (picture.colour) response.set_header("X-Mattrim-Colour", std::to_string(picture.colour));
    }
    const char* type = form == PictureForm::Png      ? "image/png"
                       : form == PictureForm::Values ? "application/json"
                                                     : "application/octet-stream";
    response.set_content(picture.bytes, type);
}

void AddRoutes(PreviewServer& server) {
    httplib::Server& http = server.http;
    const std::string root = "/" + server.token + "/";
    http.Get(root, [](const httplib::Request&, httplib::Response& response) {
        response.set_content(reinterpret_cast<const char*>(kPreviewPage), kPreviewPage_size,
                             "text/html; charset=utf-8");
    });
    http.Get(root + "info",
             [&server](const httplib::Request& request, httplib::Response& response) {
                 if (!request.params.empty())
                     throw UsageError(request.params.begin()->first + ": not asked");
                 response.set_content(SessionInfo(*server.session), "application/json");
             });
    http.Get(
        root + "render", [&server](const httplib::Request& request, httplib::Response& response) {
            const ScreenRequest screen = ParseScreenRequest(request.params, *server.session);
            const auto start = std::chrono::steady_clock::now();
            const ScreenPicture picture = RenderScreen(*server.session, screen);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            // The page shows the server's part of the wait beside the whole of it.
            response.set_header("Server-Timing", Join({"render;dur=", FormatReal(took.count())}));
            Picture(response, picture, screen.form);
        });
}

void SetLimits(PreviewServer& server) {
    BoundedHttpServer& http = server.http;
    // The library's default adds SO_REUSEPORT, which lets a second server of the same
    // user listen on this port too and take some of its connections.
    http.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.load.stopping = &server.session->stopping;
    http.new_task_queue = [&http] { return NewConnectionQueue(http.load, kConnectionThreads); };
    http.set_payload_max_length(kMaxBody);
    http.set_default_headers(kHeaders);
    http.set_pre_routing_handler(
        [&server](const httplib::Request& request, httplib::Response& response) {
            const Admission admission = Admit(server, request);
            if (admission == Admission::Refused) {
                Text(response, 403, "forbidden: open the address mattrim preview printed");
            } else if (admission == Admission::Redirected) {
                response.set_redirect("/" + server.token + "/", 302);
            } else if (request.method != "GET" && request.method != "HEAD") {
                Text(response, 405, "only GET is served");
            } else if (HasBody(request)) {
                Text(response, 413, "requests here carry no body");
            } else {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            // A body, if any, is left unread: the connection ends with the answer.
            response.set_header("Connection", "close");
            EndConnectionAfterAnswer();
            return httplib::Server::HandlerResponse::Handled;
        });
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const UsageError& e) {
                Text(response, 400, e.what());
            } catch (const PreviewStopping& e) {
                Text(response, 503, e.what());
            } catch (const std::bad_alloc&) {
                Text(response, 503, "out of memory");
            } catch (const std::exception& e) {
                Text(response, 500, e.what());
            }
        });
}

}  // namespace

bool BoundedHttpServer::process_and_close_socket(socket_t socket) {
    ServeConnection(
        socket, load, kHeaders, [this](httplib::Stream& stream, bool last, bool& closed) {
            // Ranges are not served: every answer is whole. (The library would build an
            // answer of many parts in memory, all of them at once.)
            return process_request(stream, last, closed,
                                   [](httplib::Request& request) { request.ranges.clear(); });
        });
    return true;
}

std::unique_ptr<PreviewServer> StartPreviewServer(PreviewSession& session, int port) {
    auto server = std::make_unique<PreviewServer>();
    server->session = &session;
    server->token = NewToken();
    SetLimits(*server);
    AddRoutes(*server);
    if (port == 0) {
        server->port = server->http.bind_to_any_port("127.0.0.1");
    } else if (server->http.bind_to_port("127.0.0.1", port)) {
        server->port = port;
    }
    if (server->port <= 0) {
        throw Failure("--port " + std::to_string(port) + ": cannot listen on 127.0.0.1 there");
    }
    return server;
}

std::string PreviewAddress(const PreviewServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.port) + "/" + server.token + "/";
}

void Serve(PreviewServer& server) { server.http.listen_after_bind(); }

void StopPreviewServer(PreviewServer& server) {
    server.session->stopping = true;
    server.http.stop();
}
