#pragma once
// A tiny HTTP server on 127.0.0.1 (an ephemeral port) that records every
// request it receives and answers each with a fixed reply, or, when silent,
// keeps the connection open without answering. For the tests of HTTP clients.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane::testing {

class LoopbackCaptureServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };

    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;  // beside Content-Length and Connection
        std::string body;
    };

    explicit LoopbackCaptureServer(int status = 200, bool silent = false);
    explicit LoopbackCaptureServer(Reply reply);
    ~LoopbackCaptureServer();
    LoopbackCaptureServer(const LoopbackCaptureServer&) = delete;
    LoopbackCaptureServer& operator=(const LoopbackCaptureServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path = "/") const;

    std::vector<Request> requests() const;
    // Waits (generously) until at least `count` requests have arrived.
    bool waitForRequests(std::size_t count) const;

private:
    LoopbackCaptureServer(Reply reply, bool silent);
    void serve(std::stop_token stop);
    void handle(int connection, std::stop_token stop);

    Reply reply_;
    bool silent_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::jthread thread_;
};

}  // namespace tolvane::testing
