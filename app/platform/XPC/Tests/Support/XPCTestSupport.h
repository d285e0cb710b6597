#pragma once
// Helpers of the XPC stand-in's tests: a one-shot result to wait for, and the
// raw end of a socket pair that plays a peer byte by byte.
#include "XPC.h"
#include "TestSupport.h"
#include "internal/XPCFrames.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::testing {

// A value set once from any thread and awaited with a generous bound.
template <typename T>
class Awaited {
public:
    void set(T value) {
        // Notified under the lock: a waiter that wakes may destroy this at once.
        std::lock_guard lock(mutex_);
        if (value_) return;
        value_ = std::move(value);
        changed_.notify_all();
    }
    std::optional<T> wait(std::chrono::seconds bound = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, bound, [&] { return value_.has_value(); });
        return value_;
    }
    bool isSet() const {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
};

// A connection on one end of a socket pair and the raw other end.
struct RawPeer {
    std::shared_ptr<XPCConnection> connection;
    int socket = -1;

    explicit RawPeer(std::string serviceName = "raw") {
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) throw std::runtime_error("socketpair");
        connection = XPCConnection::adopt(sockets[0], std::move(serviceName));
        socket = sockets[1];
        // No read of the test waits for ever.
        const timeval bound{20, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }
    // Ends the connection and waits until its reader has let it go, so none
    // of its handlers runs after the test.
    ~RawPeer() {
        std::weak_ptr<XPCConnection> weak = connection;
        connection->invalidate();
        connection.reset();
        if (socket >= 0) ::close(socket);
        waitUntil([&] { return weak.expired(); });
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    void write(std::string_view bytes) const {
        while (!bytes.empty()) {
            ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("write to the connection failed");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void writeMessage(const xpc::Message& message) const { write(xpc::encodeFrame(xpc::encodeMessage(message))); }

    // The next frame's body, or none at the end of the stream.
    std::optional<std::string> readFrame() {
        std::vector<std::string> frames;
        while (pending_.empty()) {
            char chunk[65536];
            ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            if (!reader_.append(std::string_view(chunk, static_cast<std::size_t>(n)), frames)) return std::nullopt;
            for (auto& frame : frames) pending_.push_back(std::move(frame));
            frames.clear();
        }
        std::string frame = std::move(pending_.front());
        pending_.erase(pending_.begin());
        return frame;
    }
    std::optional<xpc::Message> readMessage() {
        auto frame = readFrame();
        if (!frame) return std::nullopt;
        auto message = xpc::decodeMessage(*frame);
        if (!message) return std::nullopt;
        return *message;
    }
    // Reads until the connection has closed its end; false when it has not
    // within the bound.
    bool sawEndOfStream() {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
            if (n == 0) return true;
            if (n < 0) return false;
        }
    }

private:
    xpc::FrameReader reader_{XPCConnection::maximumFrameSize};
    std::vector<std::string> pending_;
};

}  // namespace tolvane::testing
