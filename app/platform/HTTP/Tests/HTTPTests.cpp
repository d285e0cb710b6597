#include "HTTP.h"

#include "LoopbackCaptureServer.h"
#include "TestSupport.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace tolvane {
namespace {

using testing::LoopbackCaptureServer;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// A loopback port nothing listens on: bound once to get a free number, then closed.
std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

HTTPError::Kind failureKind(const HTTPRequest& request, std::stop_token stop = {}) {
    try {
        performHTTPRequest(request, std::move(stop));
    } catch (const HTTPError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no error for " << request.method << " " << request.url;
    return HTTPError::Kind::other;
}

TEST(HTTPTransfer, SendsTheRequestAndReadsTheWholeResponse) {
    LoopbackCaptureServer server(LoopbackCaptureServer::Reply{
        .status = 201, .headers = {{"X-Answer", " 42 "}, {"Content-Type", "application/json"}}, .body = "{\"ok\":true}"});
    const std::string largeBody(2 << 20, 'b');  // large enough that curl would otherwise ask for a go-ahead
    const HTTPResponse response = performHTTPRequest({.method = "POST",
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

TEST(HTTPTransfer, SendsEachMethodWithItsBodyAndNoInventedContentType) {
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
        EXPECT_EQ(performHTTPRequest({.method = c.method, .url = server.url(), .body = c.body}).status, 204);
        ASSERT_TRUE(server.waitForRequests(i + 1));
        const auto request = server.requests().at(i);
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.body, c.receivedBody) << c.method;
        EXPECT_EQ(request.headers.count("content-type"), 0u) << c.method;
    }
}

TEST(HTTPTransfer, AnErrorStatusIsAResponseNotAnError) {
    LoopbackCaptureServer server(LoopbackCaptureServer::Reply{.status = 503, .body = "busy"});
    const HTTPResponse response = performHTTPRequest({.url = server.url()});
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, "busy");
}

TEST(HTTPTransfer, FailuresAreToldApart) {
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
    EXPECT_EQ(performHTTPRequest({.url = server.url(), .maximumResponseBytes = 5'000, .discardResponseBody = true}).body,
              "");
}

TEST(HTTPTransfer, ErrorTextsSayWhatHappened) {
    try {
        performHTTPRequest({.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/"});
        FAIL() << "connected";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.localizedDescription(), "Could not connect to the server.");
        EXPECT_EQ(error.debugDescription(), "Couldn't connect to server");
    }
    LoopbackCaptureServer server(LoopbackCaptureServer::Reply{.body = std::string(100, 'x')});
    try {
        performHTTPRequest({.url = server.url(), .maximumResponseBytes = 90});
        FAIL() << "no error";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.localizedDescription(), "The request failed: the response is larger than 90 bytes");
    }
}

TEST(HTTPTransfer, CancellingEndsATransferUnderWayAtOnce) {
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

TEST(HTTPTransfer, GoesStraightToTheServerUnlessAskedToUseTheEnvironmentsProxy) {
    LoopbackCaptureServer server(204);
    testing::ScopedEnvironmentVariable proxy("http_proxy", "http://127.0.0.1:" + std::to_string(closedPort()));
    EXPECT_EQ(performHTTPRequest({.url = server.url()}).status, 204);
    EXPECT_EQ(failureKind({.url = server.url(), .proxy = HTTPProxy::fromEnvironment}), HTTPError::Kind::cannotConnect);
    EXPECT_THAT(server.requests(), SizeIs(1));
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
