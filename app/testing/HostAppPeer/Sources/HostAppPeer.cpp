/*
 * Scripts the loopback server's replies: each request takes the front of a queue, or the default
 * once the queue is empty, under one mutex. The static helpers build the reply values a test
 * enqueues.
 */
#include "HostAppPeer.h"

#include "FoundationInterfaces.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tolvane::testing {

// The server calls next() from its own threads; server_ is the last member, so the mutex, queue
// and default exist before it starts and outlive it.
HostAppPeer::HostAppPeer(Options options) : server_([this](const Request&) { return next(); }, options) {}

void HostAppPeer::publishPort(std::string_view suiteName) const { publishPort(suiteName, port()); }

void HostAppPeer::publishPort(std::string_view suiteName, std::optional<std::int64_t> port) {
    auto suite = PlatformUserDefaults::suite(suiteName);
    // Throws instead of leaving the key unset, so a test never waits on a port that was not
    // published.
    if (!suite) throw std::runtime_error("the suite cannot be opened");
    if (port) {
        suite->set(*port, UserDefaultKeys::localServerPort);
    } else {
        suite->removeObject(UserDefaultKeys::localServerPort);
    }
}

void HostAppPeer::enqueue(Reply reply) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(reply));
}

void HostAppPeer::setDefaultReply(Reply reply) {
    std::lock_guard lock(mutex_);
    default_ = std::move(reply);
}

// Each queued reply is used once, front first; the default is returned by copy, so it answers
// every request after the queue runs dry.
HostAppPeer::Reply HostAppPeer::next() {
    std::lock_guard lock(mutex_);
    if (queued_.empty()) return default_;
    Reply reply = std::move(queued_.front());
    queued_.pop_front();
    return reply;
}

HostAppPeer::Reply HostAppPeer::wrapped(std::string_view dataJSON, int status, std::string_view type) {
    // type is escaped as a JSON string while dataJSON goes in as is: wrapped("[1]") gives
    // {"type":"success","data":[1]}.
    return raw(status, R"({"type":)" + nlohmann::json(type).dump() + R"(,"data":)" + std::string(dataJSON) + "}");
}

HostAppPeer::Reply HostAppPeer::failure(int status, std::optional<std::string> error, std::string_view type) {
    // ordered_json keeps "type" before "error" in the output.
    nlohmann::ordered_json body{{"type", type}};
    if (error) body["error"] = *error;
    return raw(status, body.dump());
}

HostAppPeer::Reply HostAppPeer::bare(std::string_view payloadJSON, int status) {
    return raw(status, std::string(payloadJSON));
}

HostAppPeer::Reply HostAppPeer::raw(int status, std::string body) {
    return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

HostAppPeer::Reply HostAppPeer::closingWithoutAnswer() {
    return Reply{.ending = Reply::Ending::closeWithoutAnswer};
}

HostAppPeer::Reply HostAppPeer::heldUntilReleased(Reply then) {
    then.ending = Reply::Ending::holdUntilReleased;
    return then;
}

HostAppPeer::Reply HostAppPeer::delayed(Reply reply, std::chrono::milliseconds delay) {
    reply.delay = delay;
    return reply;
}

}  // namespace tolvane::testing
