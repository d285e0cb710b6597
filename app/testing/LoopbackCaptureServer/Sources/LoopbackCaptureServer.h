#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for the tests of
// HTTP clients. It records every request it receives (method, target,
// headers, body) and answers each with the reply its responder gives: a
// status, headers and exact body bytes, after an optional delay; or it closes
// the connection without an answer; or it holds the connection unanswered
// until the test releases it (then answers) or the client hangs up. One
// exchange per connection; each connection is served on a thread of its own,
// so a held exchange does not stop the others.
//
// Safe to use from any thread; the destructor ends every exchange still open.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
        enum class Ending {
            answer,              // send the reply
            closeWithoutAnswer,  // close the connection, nothing sent
            holdUntilReleased,   // send nothing until `releaseHeld`, then the reply
        };

        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;  // beside Content-Length and Connection
        std::string body;
        Ending ending = Ending::answer;
        // Waited before the ending (answer, close or hold).
        std::chrono::milliseconds delay{0};
    };

    using Responder = std::function<Reply(const Request& request)>;

    struct Options {
        // When set, the listening socket is made as this user (the server's
        // process must be allowed to switch user), so that it belongs to
        // another user than the one running the test.
        std::optional<uid_t> listenerOwner;
    };

    explicit LoopbackCaptureServer(int status = 200, bool silent = false);
    explicit LoopbackCaptureServer(Reply reply);
    // Throws std::runtime_error when it cannot listen (as `listenerOwner`).
    explicit LoopbackCaptureServer(Responder responder, Options options = {});
    ~LoopbackCaptureServer();
    LoopbackCaptureServer(const LoopbackCaptureServer&) = delete;
    LoopbackCaptureServer& operator=(const LoopbackCaptureServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path = "/") const;

    std::vector<Request> requests() const;
    // Waits (generously) until at least `count` requests have arrived.
    bool waitForRequests(std::size_t count) const;

    // Lets every exchange held now send its reply.
    void releaseHeld();
    // Exchanges whose client closed the connection before it was answered
    // (while the server waited, held or read).
    std::size_t closedByClient() const;
    bool waitForClosedByClient(std::size_t count) const;

private:
    void serve(std::stop_token stop);
    void handle(int connection, std::stop_token stop);
    // Waits until `done` holds, the client hangs up (false) or a stop.
    bool waitOnConnection(int connection, std::stop_token stop, const std::function<bool()>& done);

    Responder responder_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::uint64_t releases_ = 0;
    std::size_t closedByClient_ = 0;
    struct Connection {
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread;
    };
    // Finished ones are joined as new ones come, so a long run keeps few threads.
    std::list<Connection> connections_;
    std::jthread acceptor_;
};

}  // namespace tolvane::testing
