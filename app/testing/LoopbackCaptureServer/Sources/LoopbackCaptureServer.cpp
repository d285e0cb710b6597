/*
 * Runs a small HTTP server on loopback. One acceptor thread takes connections and gives each its
 * own thread, which reads one request, asks the responder for a reply and records the request.
 * That thread then waits out the reply's delay or hold while watching for a hang-up, writes the
 * answer and closes. Recorded requests, the release count, the hang-up count and the connection
 * list share one mutex; the responder is called without it.
 */
#include "LoopbackCaptureServer.h"

#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace tolvane::testing {

namespace {

// Requests larger than this are dropped: no test sends one.
constexpr std::size_t maximumRequestBytes = std::size_t{16} << 20;

// Waits up to `milliseconds` for the descriptor to be readable (or hung up).
bool readable(int fd, int milliseconds = 100) {
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    // Any event counts, so a hang-up or error also returns true and the caller's recv reports it;
    // the timeout lets the calling loops recheck their stop token.
    return ::poll(&entry, 1, milliseconds) > 0;
}

std::string lowercased(std::string text) {
    // The cast to unsigned char keeps tolower's argument in range for bytes above 127.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A listening socket on 127.0.0.1 at an ephemeral port, or -1.
int listenOnLoopback() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed address leaves port 0, so the kernel picks a free port; the constructor reads it
    // back with getsockname.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// Made on a thread of its own whose effective user is `owner` (the raw
// system call changes that thread alone, unlike the C library's), so the
// socket belongs to `owner` and the rest of the process keeps its user.
int listenOnLoopbackAs(uid_t owner) {
    int listener = -1;
    int failure = 0;
    std::thread([&] {
        // Passing -1 keeps the real and saved user IDs and changes only the effective one.
        if (::syscall(SYS_setresuid, -1, owner, -1) != 0) {
            failure = errno;
            return;
        }
        listener = listenOnLoopback();
    }).join();
    if (failure != 0)
        throw std::runtime_error(std::string("cannot listen as another user: ") + std::strerror(failure));
    return listener;
}

}  // namespace

LoopbackCaptureServer::LoopbackCaptureServer(int status, bool silent)
    : LoopbackCaptureServer(Reply{.status = status,
                                  .ending = silent ? Reply::Ending::holdUntilReleased : Reply::Ending::answer}) {}

LoopbackCaptureServer::LoopbackCaptureServer(Reply reply)
    : LoopbackCaptureServer([reply = std::move(reply)](const Request&) { return reply; }) {}

LoopbackCaptureServer::LoopbackCaptureServer(Responder responder, Options options)
    : responder_(std::move(responder)) {
    listener_ = options.listenerOwner ? listenOnLoopbackAs(*options.listenerOwner) : listenOnLoopback();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, so serve sees listener_ and port_ already set.
    acceptor_ = std::jthread([this](std::stop_token stop) { serve(std::move(stop)); });
}

LoopbackCaptureServer::~LoopbackCaptureServer() {
    // The acceptor stops first, so no connection can be added while the list is taken.
    acceptor_.request_stop();
    acceptor_.join();
    std::list<Connection> open;
    {
        std::lock_guard lock(mutex_);
        // The threads are joined outside the lock because each handler takes mutex_ to record its
        // request or a hang-up; joining while holding it could wait forever.
        open.swap(connections_);
    }
    open.clear();  // each thread is asked to stop and joined
    ::close(listener_);
}

std::string LoopbackCaptureServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackCaptureServer::Request> LoopbackCaptureServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackCaptureServer::waitForRequests(std::size_t count) const {
    return waitUntil([&] { return requests().size() >= count; });
}

void LoopbackCaptureServer::releaseHeld() {
    std::lock_guard lock(mutex_);
    ++releases_;
}

std::size_t LoopbackCaptureServer::closedByClient() const {
    std::lock_guard lock(mutex_);
    return closedByClient_;
}

bool LoopbackCaptureServer::waitForClosedByClient(std::size_t count) const {
    return waitUntil([&] { return closedByClient() >= count; });
}

void LoopbackCaptureServer::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // With the 100 ms poll, a stop request is noticed within about that time even when no
        // client connects.
        if (!readable(listener_)) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::list<Connection> finished;
        std::lock_guard lock(mutex_);
        // Finished connections are swept only when a new one arrives. They move to finished, whose
        // threads are joined when it is destroyed after the lock_guard, which was declared later
        // and so releases first.
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if (*it->finished) finished.splice(finished.end(), connections_, it);
            it = next;
        }
        Connection& served = connections_.emplace_back();
        // The handler closes its socket and only then sets the shared flag, so a connection marked
        // finished no longer uses the descriptor.
        served.thread = std::jthread([this, connection, done = served.finished](std::stop_token connectionStop) {
            handle(connection, std::move(connectionStop));
            ::close(connection);
            *done = true;
        });
    }
}

bool LoopbackCaptureServer::waitOnConnection(int connection, std::stop_token stop,
                                             const std::function<bool()>& done) {
    char buffer[4096];
    // Returns true once done() holds, and false on a stop or a hang-up; only the hang-up is
    // counted in closedByClient_.
    while (!done()) {
        if (stop.stop_requested()) return false;
        if (!readable(connection, 20)) continue;
        // The client sends nothing more once its request is out: what wakes us
        // is its hang-up (or bytes to throw away).
        const auto received = ::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero is an orderly close by the client; EAGAIN only means poll woke with nothing to
        // read.
        if (received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            std::lock_guard lock(mutex_);
            ++closedByClient_;
            return false;
        }
    }
    return true;
}

void LoopbackCaptureServer::handle(int connection, std::stop_token stop) {
    std::string data;
    std::size_t headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    char buffer[4096];
    while (!stop.stop_requested()) {
        // Reading stops once the head, the 4-byte blank line and contentLength body bytes are in:
        // with headerEnd 40 and Content-Length 5, that is 49 bytes.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) break;
        // An oversized request is dropped without being recorded or counted as a hang-up.
        if (data.size() > maximumRequestBytes) return;
        if (!readable(connection)) continue;
        const auto received = ::recv(connection, buffer, sizeof buffer, 0);
        // A client that hangs up mid-request is counted, and its partial request is never
        // recorded.
        if (received <= 0) {
            std::lock_guard lock(mutex_);
            ++closedByClient_;
            return;
        }
        data.append(buffer, static_cast<std::size_t>(received));
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            const std::string head = lowercased(data.substr(0, headerEnd));
            if (const auto at = head.find("content-length:"); at != std::string::npos) {
                // 15 is the length of "content-length:"; if no digits follow, from_chars leaves
                // contentLength at 0 and the body is empty.
                std::size_t digits = at + 15;
                while (digits < head.size() && head[digits] == ' ') ++digits;
                std::from_chars(head.data() + digits, head.data() + head.size(), contentLength);
                // Clamped to the request limit, so the byte count the loop waits for stays within
                // what it accepts.
                contentLength = std::min(contentLength, maximumRequestBytes);
            }
        }
    }
    if (stop.stop_requested()) return;

    Request request;
    std::string_view head(data.data(), headerEnd);
    auto lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    // The method runs up to the first space and the target up to the second: "POST /log HTTP/1.1"
    // gives POST and /log.
    request.method = std::string(requestLine.substr(0, requestLine.find(' ')));
    auto targetStart = requestLine.find(' ') + 1;
    request.target = std::string(requestLine.substr(targetStart, requestLine.find(' ', targetStart) - targetStart));
    // Header lines follow the request line. Names are lowercased and values lose their leading
    // spaces; lines without a colon are skipped, and a repeated name keeps its last value.
    while (lineEnd != std::string_view::npos && lineEnd < head.size()) {
        const auto start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers[lowercased(std::string(line.substr(0, colon)))] = std::string(value);
    }
    // Takes at most contentLength bytes after the blank line; any further bytes that arrived are
    // ignored.
    request.body = data.substr(headerEnd + 4, contentLength);
    // The responder runs before the request is stored, so once a test sees the request in
    // requests(), its reply has already been chosen.
    const Reply reply = responder_(request);
    std::uint64_t releasesBefore = 0;  // a release from now on lets a hold go
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        releasesBefore = releases_;
    }

    // The delay is waited out on the connection, so a client that hangs up during it is counted
    // and gets nothing.
    const auto due = std::chrono::steady_clock::now() + reply.delay;
    if (!waitOnConnection(connection, stop, [&] { return std::chrono::steady_clock::now() >= due; })) return;
    switch (reply.ending) {
        // Returning lets the thread close the socket without writing a byte.
        case Reply::Ending::closeWithoutAnswer: return;
        case Reply::Ending::holdUntilReleased: {
            const auto released = [&] {
                std::lock_guard lock(mutex_);
                return releases_ > releasesBefore;
            };
            // releasesBefore was read when the request was stored, so a release made before then
            // does not free this exchange.
            if (!waitOnConnection(connection, stop, released)) return;
            break;
        }
        case Reply::Ending::answer: break;
    }
    // The reason phrase is always "Status"; only the code tells the outcome.
    std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
    for (const auto& [name, value] : reply.headers) answer += name + ": " + value + "\r\n";
    answer += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    for (std::size_t sent = 0; sent < answer.size();) {
        // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE; after a
        // short send, the loop continues from where it stopped.
        const auto count = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return;
        sent += static_cast<std::size_t>(count);
    }
}

}  // namespace tolvane::testing
