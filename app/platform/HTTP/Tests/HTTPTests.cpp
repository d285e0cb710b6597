#include "HTTP.h"
#include "internal/CurlTransfer.h"
#include "internal/LoopbackTransfer.h"

#include "LoopbackCaptureServer.h"
#include "TestSupport.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvane {
namespace {

using testing::LoopbackCaptureServer;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// A TCP socket bound to a free loopback port, listening with `backlog` when
// one is given; its address, for the port and for connecting to it.
int boundLoopbackSocket(sockaddr_in& address, std::optional<int> backlog = std::nullopt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (backlog) ::listen(fd, *backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return fd;
}

// A loopback port nothing listens on: bound once to get a free number, then closed.
std::uint16_t closedPort() {
    sockaddr_in address{};
    ::close(boundLoopbackSocket(address));
    return ntohs(address.sin_port);
}

// Each transfer takes the same table of cases: ours (loopback requests go
// over our own client) and curl's, reached directly.
struct Transfer {
    std::string name;
    HTTPResponse (*perform)(const HTTPRequest&, std::stop_token);
};

class HTTPTransfers : public ::testing::TestWithParam<Transfer> {
protected:
    HTTPResponse perform(const HTTPRequest& request, std::stop_token stop = {}) {
        return GetParam().perform(request, std::move(stop));
    }
    HTTPError::Kind failureKind(const HTTPRequest& request, std::stop_token stop = {});
};

INSTANTIATE_TEST_SUITE_P(, HTTPTransfers,
                         ::testing::Values(Transfer{"Loopback", &performHTTPRequest},
                                           Transfer{"Curl", &http_internal::performHTTPRequestThroughCurl}),
                         [](const auto& info) { return info.param.name; });

HTTPError::Kind HTTPTransfers::failureKind(const HTTPRequest& request, std::stop_token stop) {
    try {
        perform(request, std::move(stop));
    } catch (const HTTPError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no error for " << request.method << " " << request.url;
    return HTTPError::Kind::other;
}

TEST_P(HTTPTransfers, SendsTheRequestAndReadsTheWholeResponse) {
    LoopbackCaptureServer server(LoopbackCaptureServer::Reply{
        .status = 201, .headers = {{"X-Answer", " 42 "}, {"Content-Type", "application/json"}}, .body = "{\"ok\":true}"});
    const std::string largeBody(2 << 20, 'b');  // large enough that curl would otherwise ask for a go-ahead
    const HTTPResponse response = perform({.method = "POST",
                                                      .url = server.url("/items?q=1"),
                                                      .headers = {{"Content-Type", "text/plain"}, {"X-Empty", ""}},
                                                      .body = largeBody});
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.header("x-answer"), "42");
    EXPECT_EQ(response.header("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(response.header("X-Missing"), std::nullopt);
    EXPECT_EQ(response.body, "{\"ok\":true}");

    ASSERT_TRUE(server.waitForRequests(1));
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/items?q=1");
    EXPECT_EQ(request.headers.at("content-type"), "text/plain");
    EXPECT_EQ(request.headers.at("x-empty"), "");
    EXPECT_EQ(request.headers.count("expect"), 0u);
    EXPECT_EQ(request.body.size(), largeBody.size());
}

TEST_P(HTTPTransfers, SendsEachMethodWithItsBodyAndNoInventedContentType) {
    const struct {
        std::string method;
        std::string body;
        std::string receivedBody;
    } cases[] = {
        {"GET", "", ""},
        {"POST", "", ""},
        {"PUT", "put body", "put body"},
        {"DELETE", "", ""},
        {"PATCH", "{}", "{}"},
    };
    LoopbackCaptureServer server(204);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(perform({.method = c.method, .url = server.url(), .body = c.body}).status, 204);
        ASSERT_TRUE(server.waitForRequests(i + 1));
        const auto request = server.requests().at(i);
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.body, c.receivedBody) << c.method;
        EXPECT_EQ(request.headers.count("content-type"), 0u) << c.method;
    }
}

TEST_P(HTTPTransfers, AnErrorStatusIsAResponseNotAnError) {
    LoopbackCaptureServer server(LoopbackCaptureServer::Reply{.status = 503, .body = "busy"});
    const HTTPResponse response = perform({.url = server.url()});
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, "busy");
}

TEST_P(HTTPTransfers, FailuresAreToldApart) {
    LoopbackCaptureServer silent(200, /*silent=*/true);
    LoopbackCaptureServer server(LoopbackCaptureServer::Reply{.body = std::string(10'000, 'x')});
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    using Kind = HTTPError::Kind;
    const struct {
        std::string name;
        HTTPRequest request;
        Kind kind;
    } cases[] = {
        {"nothing listens", {.url = closed}, Kind::cannotConnect},
        {"silent server", {.url = silent.url(), .timeout = std::chrono::milliseconds(200)}, Kind::timedOut},
        {"response over the cap", {.url = server.url(), .maximumResponseBytes = 5'000}, Kind::other},
        {"other schemes", {.url = "file:///etc/passwd"}, Kind::other},
        {"not a URL", {.url = "127.0.0.1 port 80"}, Kind::other},
        {"NUL in the URL", {.url = server.url() + std::string("\0@other", 7)}, Kind::other},
        {"line break in a header", {.url = server.url(), .headers = {{"X-Key", "k\r\nX-Other: 1"}}}, Kind::other},
        {"bad header name", {.url = server.url(), .headers = {{"X Key", "k"}}}, Kind::other},
        {"bad method", {.method = "GET / HTTP/1.0\r\n", .url = server.url()}, Kind::other},
        {"no time-out", {.url = server.url(), .timeout = std::chrono::milliseconds(0)}, Kind::other},
    };
    for (const auto& c : cases) EXPECT_EQ(failureKind(c.request), c.kind) << c.name;
    // Only the cap test reached the answering server; the malformed requests sent nothing.
    EXPECT_THAT(server.requests(), SizeIs(1));

    // A discarded body counts against no cap.
    EXPECT_EQ(perform({.url = server.url(), .maximumResponseBytes = 5'000, .discardResponseBody = true}).body,
              "");
}

TEST_P(HTTPTransfers, ErrorTextsSayWhatHappened) {
    try {
        perform({.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/"});
        FAIL() << "connected";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.localizedDescription(), "Could not connect to the server.");
        EXPECT_EQ(error.debugDescription(), "Couldn't connect to server");
    }
    LoopbackCaptureServer server(LoopbackCaptureServer::Reply{.body = std::string(100, 'x')});
    try {
        perform({.url = server.url(), .maximumResponseBytes = 90});
        FAIL() << "no error";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.localizedDescription(), "The request failed: the response is larger than 90 bytes");
    }
}

TEST_P(HTTPTransfers, CancellingEndsATransferUnderWayAtOnce) {
    LoopbackCaptureServer silent(200, /*silent=*/true);
    std::stop_source stop;
    auto transfer = std::async(std::launch::async, [&] {
        return failureKind({.url = silent.url(), .timeout = std::chrono::minutes(30)}, stop.get_token());
    });
    ASSERT_TRUE(silent.waitForRequests(1));
    stop.request_stop();
    // With a silent server, only the cancel lets this return before the 30-minute time-out.
    EXPECT_EQ(transfer.get(), HTTPError::Kind::cancelled);

    // Stopped before it starts: nothing is sent.
    EXPECT_EQ(failureKind({.url = silent.url()}, stop.get_token()), HTTPError::Kind::cancelled);
    EXPECT_THAT(silent.requests(), SizeIs(1));
}

// A listener whose queue is full: a new connection's handshake gets no
// answer until a place is free (the kernel drops its SYN and the client
// sends it again a second later).
class FullListener {
public:
    FullListener() {
        sockaddr_in address{};
        listener_ = boundLoopbackSocket(address, 0);  // room for one connection not yet accepted
        port_ = ntohs(address.sin_port);
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~FullListener() {
        ::close(filler_);
        ::close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    // Frees the place, then answers the next connection with 204.
    void acceptAndAnswerOne() {
        ::close(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
            if (received <= 0) break;
            request.append(buffer, static_cast<std::size_t>(received));
        }
        const std::string_view reply = "HTTP/1.1 204 No Content\r\n\r\n";
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(connection);
    }

private:
    int listener_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};

TEST_P(HTTPTransfers, AConnectionNotYetMadeIsWaitedForWithinItsConnectionTimeOut) {
    FullListener listener;
    EXPECT_EQ(failureKind({.url = listener.url(), .connectionTimeout = std::chrono::milliseconds(200)}),
              HTTPError::Kind::timedOut);

    std::stop_source stop;
    auto cancelled = std::async(std::launch::async, [&] { return failureKind({.url = listener.url()}, stop.get_token()); });
    stop.request_stop();
    EXPECT_EQ(cancelled.get(), HTTPError::Kind::cancelled);

    // Made once the server takes it: the request goes out then. (The pause
    // lets the first handshake go unanswered; without it the connection is
    // made at once and the request still succeeds.)
    auto response = std::async(std::launch::async, [&] { return perform({.url = listener.url()}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener.acceptAndAnswerOne();
    EXPECT_EQ(response.get().status, 204);
}

TEST_P(HTTPTransfers, GoesStraightToTheServerUnlessAskedToUseTheEnvironmentsProxy) {
    LoopbackCaptureServer server(204);
    testing::ScopedEnvironmentVariable proxy("http_proxy", "http://127.0.0.1:" + std::to_string(closedPort()));
    EXPECT_EQ(perform({.url = server.url()}).status, 204);
    EXPECT_EQ(failureKind({.url = server.url(), .proxy = HTTPProxy::fromEnvironment}), HTTPError::Kind::cannotConnect);
    EXPECT_THAT(server.requests(), SizeIs(1));
}

// A loopback server that answers each connection with exact bytes, then
// closes it, and keeps the bytes of each request it read (up to the end of
// its header block and the body its Content-Length announces).
class RawServer {
public:
    explicit RawServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
        sockaddr_in address{};
        listener_ = boundLoopbackSocket(address, 8);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The requests read so far.
    std::vector<std::string> requests() {
        std::unique_lock lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        for (const std::string& reply : replies_) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            std::string request;
            char buffer[4096];
            for (;;) {
                const auto end = request.find("\r\n\r\n");
                if (end != std::string::npos) {
                    std::string lower = request.substr(0, end);
                    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
                    const auto field = lower.find("\r\ncontent-length: ");
                    const std::size_t body = field == std::string::npos ? 0 : std::stoul(lower.substr(field + 18));
                    if (request.size() >= end + 4 + body) break;
                }
                const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
                if (received <= 0) break;
                request.append(buffer, static_cast<std::size_t>(received));
            }
            {
                std::unique_lock lock(mutex_);
                requests_.push_back(std::move(request));
            }
            ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::shutdown(connection, SHUT_WR);
            // Lets the client read everything before the socket goes.
            while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(connection);
        }
    }

    std::vector<std::string> replies_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

TEST(LoopbackTransfer, SendsTheBytesCurlSends) {
    const struct {
        std::string name;
        HTTPRequest request;
    } cases[] = {
        {"GET", {.url = "/a/b?q=1#fragment"}},
        {"POST", {.method = "POST", .url = "/execute-command", .headers = {{"Content-Type", "application/json"}},
                  .body = "{\"a\":1}"}},
        {"empty field and empty body",
         {.method = "PUT", .url = "?x", .headers = {{"X-Empty", ""}, {"X-Two", "a b"}}}},
        {"HEAD", {.method = "HEAD", .url = "/", .body = "not sent"}},
        {"DELETE", {.method = "DELETE", .url = "/item"}},
        {"the caller's Accept and Host",
         {.method = "POST", .url = "/", .headers = {{"Accept", "text/plain"}, {"Host", "example.test"}}, .body = "b"}},
        {"a body larger than one send", {.method = "POST", .url = "/", .body = std::string(300'000, 'b')}},
    };
    for (const auto& c : cases) {
        RawServer server({"HTTP/1.1 204 No Content\r\n\r\n", "HTTP/1.1 204 No Content\r\n\r\n"});
        HTTPRequest request = c.request;
        request.url = server.url(c.request.url);
        EXPECT_EQ(performHTTPRequest(request).status, 204) << c.name;
        EXPECT_EQ(http_internal::performHTTPRequestThroughCurl(request).status, 204) << c.name;
        const auto requests = server.requests();
        ASSERT_THAT(requests, SizeIs(2)) << c.name;
        EXPECT_EQ(requests[0], requests[1]) << c.name;
    }
}

TEST(LoopbackTransfer, ReadsEveryFramingOfAResponse) {
    const struct {
        std::string name;
        std::string method;
        std::string reply;
        int status;
        HTTPHeaders headers;
        std::string body;
    } cases[] = {
        {"chunked, with a trailer", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=y\r\n world\r\n0\r\nX-T: t\r\n\r\n", 200,
         {{"Transfer-Encoding", "chunked"}, {"X-T", "t"}}, "hello world"},
        {"ended by the close", "GET", "HTTP/1.0 200 OK\r\nX-A:  spaced \r\n\r\nuntil the end", 200, {{"X-A", "spaced"}},
         "until the end"},
        {"after an interim response", "POST",
         "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", 201,
         {{"Content-Length", "2"}}, "ok"},
        {"HEAD: no body whatever the length says", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n", 200,
         {{"Content-Length", "50"}}, ""},
        {"bytes after the response", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxHTTP/1.1 500 No\r\n\r\n",
         200, {{"Content-Length", "1"}}, "x"},
    };
    for (const auto& c : cases) {
        RawServer server({c.reply});
        const HTTPResponse response = performHTTPRequest({.method = c.method, .url = server.url()});
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.headers, c.headers) << c.name;
        EXPECT_EQ(response.body, c.body) << c.name;
    }
}

TEST(LoopbackTransfer, AResponseThatIsNotWholeOrTooLargeFails) {
    const struct {
        std::string name;
        std::string reply;
        std::size_t cap;
        std::string message;
    } cases[] = {
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", 1'000,
         "the connection closed before the response was complete"},
        {"chunks cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", 1'000,
         "the connection closed before the response was complete"},
        {"no response", "", 1'000, "the server closed the connection without a response"},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n", 1'000, "the response is malformed"},
        {"header block over the cap", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(2'000, 'h') + "\r\n\r\n", 1'000,
         "the response is larger than 1000 bytes"},
        {"header block over the reader's own limit",
         "HTTP/1.1 200 OK\r\nX-Big: " + std::string(100'000, 'h') + "\r\n\r\n", std::size_t{16} << 20,
         "the response is malformed"},
        {"chunked body over the cap",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'b') + "\r\n0\r\n\r\n",
         1'000, "the response is larger than 1000 bytes"},
    };
    for (const auto& c : cases) {
        RawServer server({c.reply});
        try {
            performHTTPRequest({.url = server.url(), .maximumResponseBytes = c.cap});
            ADD_FAILURE() << c.name << ": no error";
        } catch (const HTTPError& error) {
            EXPECT_EQ(error.kind(), HTTPError::Kind::other) << c.name;
            EXPECT_THAT(error.debugDescription(), HasSubstr(c.message)) << c.name;
        }
    }
}

TEST(LoopbackTransfer, TakesOnlyPlainRequestsToALiteralLoopbackAddress) {
    const std::string port = std::to_string(closedPort());
    const struct {
        std::string url;
        HTTPProxy proxy;
        bool ours;
    } cases[] = {
        {"http://127.0.0.1:" + port + "/", HTTPProxy::none, true},
        {"HTTP://127.0.0.2:" + port, HTTPProxy::none, true},
        {"http://[::1]:" + port + "/x", HTTPProxy::none, true},
        {"http://127.0.0.1:" + port + "/", HTTPProxy::fromEnvironment, false},
        {"https://127.0.0.1:" + port + "/", HTTPProxy::none, false},
        {"http://localhost:" + port + "/", HTTPProxy::none, false},
        {"http://user@127.0.0.1:" + port + "/", HTTPProxy::none, false},
        {"http://127.0.0.1:" + port + "/a b", HTTPProxy::none, false},
        {"http://128.0.0.1:" + port + "/", HTTPProxy::none, false},
        {"http://127.0.0.1:99999/", HTTPProxy::none, false},
    };
    for (const auto& c : cases) {
        const HTTPRequest request{.url = c.url, .proxy = c.proxy};
        EXPECT_EQ(http_internal::loopbackTarget(request).has_value(), c.ours) << c.url;
    }
    const HTTPRequest framed{.url = cases[0].url, .headers = {{"Content-Length", "0"}}};
    EXPECT_FALSE(http_internal::loopbackTarget(framed).has_value());
}

TEST(URLComponents, SplitsAbsoluteURLs) {
    const struct {
        std::string text;
        std::optional<URLComponents> expected;
    } cases[] = {
        {"HTTPS://k%40ey:secret@Example.com:8443/a?b=c",
         URLComponents{"https", "Example.com", "k@ey", "https://Example.com:8443/a?b=c"}},
        {"http://[::1]:80/x", URLComponents{"http", "[::1]", "", "http://[::1]:80/x"}},
        {"example.com/path", std::nullopt},
        {"", std::nullopt},
        {std::string("https://a.example\0.b", 20), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(urlComponents(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tolvane
