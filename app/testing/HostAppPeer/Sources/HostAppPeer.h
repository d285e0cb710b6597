#pragma once
// The host app as the extension meets it: its local server on 127.0.0.1 at a
// free port, published under "localServerPort" in a suite of the test's own
// XDG_CONFIG_HOME, answering each POST with what the test scripted, in the
// forms the host app may use (a reply wrapper {"type", "data", "error"} or a
// bare payload, any status, exact bytes, a delay, a close without an answer,
// a hold until released). Every request is recorded (method, path, headers,
// body) for the test to wait for and read.
//
// Safe to use from any thread.
#include "ExtensionTestEnvironment.h"
#include "LoopbackCaptureServer.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::testing {

class HostAppPeer {
public:
    using Request = LoopbackCaptureServer::Request;
    using Reply = LoopbackCaptureServer::Reply;
    using Options = LoopbackCaptureServer::Options;

    explicit HostAppPeer(Options options = {});

    std::uint16_t port() const { return server_.port(); }

    // Stores the port under "localServerPort" in the suite (by name).
    void publishPort(std::string_view suiteName) const;
    // Stores any integer there, or removes the key (none).
    static void publishPort(std::string_view suiteName, std::optional<std::int64_t> port);

    // The answers to the next requests, in order.
    void enqueue(Reply reply);
    // The answer once the queue is empty (at first: 404, "nothing scripted").
    void setDefaultReply(Reply reply);

    std::vector<Request> requests() const { return server_.requests(); }
    bool waitForRequests(std::size_t count) const { return server_.waitForRequests(count); }
    // Lets held exchanges answer.
    void release() { server_.releaseHeld(); }
    // Exchanges the client hung up on before they were answered.
    std::size_t closedByClient() const { return server_.closedByClient(); }
    bool waitForClosedByClient(std::size_t count) const { return server_.waitForClosedByClient(count); }

    // Answers in the host app's forms. JSON texts are written as given.
    // {"type": <type>, "data": <dataJSON>}
    static Reply wrapped(std::string_view dataJSON, int status = 200, std::string_view type = "success");
    // {"type": <type>, "error": <error>}, or {"type": <type>} without one.
    static Reply failure(int status, std::optional<std::string> error, std::string_view type = "error");
    // The payload alone, without a wrapper.
    static Reply bare(std::string_view payloadJSON, int status = 200);
    // Exactly these bytes.
    static Reply raw(int status, std::string body);
    static Reply closingWithoutAnswer();
    // Held until `release()`, then answered with `then`.
    static Reply heldUntilReleased(Reply then);
    static Reply delayed(Reply reply, std::chrono::milliseconds delay);

private:
    Reply next();

    mutable std::mutex mutex_;
    std::deque<Reply> queued_;
    Reply default_ = raw(404, "nothing scripted");
    LoopbackCaptureServer server_;  // last: it calls `next` until it is gone
};

}  // namespace tolvane::testing
