#include "LoopbackTransfer.h"

#include "ResponseReader.h"
#include "Transfer.h"

#include "Dispatch.h"
#include "FileSystem.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>

namespace tolvane::http_internal {

namespace {

using Kind = HTTPError::Kind;
using Clock = std::chrono::steady_clock;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && sameFieldName(text.substr(0, prefix.size()), prefix);
}

// The port after the host: digits only, 1 to 65535.
std::optional<std::uint16_t> portOf(std::string_view digits) {
    unsigned value = 0;
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

HTTPError systemFailure(std::string_view what) {
    return HTTPError(Kind::other, fmt::format("{}: {}", what, std::strerror(errno)));
}

// The request as curl writes it: its fields first (Host, Accept), then the
// caller's in order, then the body's length.
std::string requestHead(const HTTPRequest& request, const LoopbackTarget& target, bool sendsBody) {
    std::string head = fmt::format("{} {} HTTP/1.1\r\n", request.method, target.target);
    const auto callers = [&](std::string_view name) {
        return std::ranges::find_if(request.headers,
                                    [&](const auto& field) { return sameFieldName(field.first, name); });
    };
    const auto field = [&](std::string_view name, std::string_view value) {
        // A field sent empty carries no space after its colon.
        head.append(name).append(":");
        if (!value.empty()) head.append(" ").append(value);
        head.append("\r\n");
    };
    if (auto host = callers("Host"); host != request.headers.end())
        field(host->first, host->second);
    else
        field("Host", target.host);
    if (callers("Accept") == request.headers.end()) field("Accept", "*/*");
    for (const auto& [name, value] : request.headers)
        if (!sameFieldName(name, "Host")) field(name, value);
    if (sendsBody) field("Content-Length", std::to_string(request.body.size()));
    head += "\r\n";
    return head;
}

// Far below what loopback's segment and a new socket's send buffer hold.
constexpr std::size_t smallRequestBytes = 8 * 1024;

// How long a request looks for the answer before it waits in poll.
constexpr auto answerWatch = std::chrono::microseconds(200);

// Wakes the poll when the caller stops the request.
struct Wake {
    int fd;
    void operator()() const noexcept {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
    }
};

// One connection, driven with poll until the response is whole, the
// deadline passes or the caller stops it.
// The calling thread's eventfd for stops, opened at its first request that
// can be stopped and kept for the next: opening and closing one per request
// costs two system calls. -1 when it cannot be opened.
int threadWakeDescriptor() {
    thread_local const FileDescriptor wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    return wake.get();
}

class Exchange {
public:
    Exchange(const HTTPRequest& request, const LoopbackTarget& target, std::stop_token stop)
        : request_(request),
          target_(target),
          stop_(std::move(stop)),
          deadline_(Clock::now() + request.timeout),
          reader_(request.maximumResponseBytes, request.discardResponseBody, request.method == "HEAD") {}

    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Leaves the thread's eventfd unset for its next request: once the stop
    // callback is gone, a stop requested meanwhile has written to it.
    ~Exchange() {
        onStop_.reset();
        if (wake_ >= 0 && stop_.stop_requested()) {
            eventfd_t count = 0;
            ::eventfd_read(wake_, &count);
        }
    }

    HTTPResponse run() {
        connect();
        send();
        receive();
        return reader_.take();
    }

private:
    void connect() {
        socket_ = FileDescriptor(::socket(target_.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (socket_.get() < 0) throw systemFailure("could not open a socket");
        if (stop_.stop_possible()) {
            wake_ = threadWakeDescriptor();
            if (wake_ < 0) throw systemFailure("could not open an eventfd");
            onStop_.emplace(stop_, Wake{wake_});
        }
        connectDeadline_ =
            request_.connectionTimeout ? std::min(deadline_, Clock::now() + *request_.connectionTimeout) : deadline_;
        if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&target_.address), target_.addressLength) !=
            0) {
            if (errno != EINPROGRESS) throw HTTPError(Kind::cannotConnect, std::string(kCannotConnectText));
            // On loopback the handshake is over by the time connect returns:
            // the first send tells, and only a connection still under way
            // is waited for (`finishConnecting`).
            connecting_ = true;
        }
        if (stop_.stop_requested()) throw HTTPError(Kind::cancelled, "cancelled during the transfer");
    }

    void finishConnecting() {
        connecting_ = false;
        wait(POLLOUT, connectDeadline_);
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) throw HTTPError(Kind::cannotConnect, std::string(kCannotConnectText));
    }

    void send() {
        const bool sendsBody = request_.method != "GET" && request_.method != "HEAD";
        const std::string head = requestHead(request_, target_, sendsBody);
        // Head and body in one call, so a small request leaves in one segment.
        iovec parts[] = {{const_cast<char*>(head.data()), head.size()},
                         {const_cast<char*>(request_.body.data()), sendsBody ? request_.body.size() : 0}};
        // A request that leaves in one segment is never held back; a larger
        // one, sent in parts, must not wait for acknowledgements between them.
        if (head.size() + parts[1].iov_len > smallRequestBytes) {
            const int on = 1;
            ::setsockopt(socket_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        std::size_t first = 0;
        for (;;) {
            while (first < std::size(parts) && parts[first].iov_len == 0) ++first;
            if (first == std::size(parts)) return;
            msghdr message{};
            message.msg_iov = parts + first;
            message.msg_iovlen = std::size(parts) - first;
            const ssize_t sent = ::sendmsg(socket_.get(), &message, MSG_NOSIGNAL);
            if (sent > 0) {
                connecting_ = false;
                auto rest = static_cast<std::size_t>(sent);
                for (; first < std::size(parts) && rest >= parts[first].iov_len; ++first) rest -= parts[first].iov_len;
                if (first < std::size(parts)) {
                    parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + rest;
                    parts[first].iov_len -= rest;
                }
                continue;
            }
            if (errno == EINTR) continue;
            if (connecting_) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    finishConnecting();
                    continue;
                }
                // The refusal the connection met; a connection made and then
                // dropped is the server hanging up, as below.
                if (errno != EPIPE && errno != ECONNRESET)
                    throw HTTPError(Kind::cannotConnect, std::string(kCannotConnectText));
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) return;  // the server hung up: read what it said
            // A server may answer before it has read everything; read it meanwhile.
            if (wait(POLLOUT | POLLIN, deadline_) & POLLIN) {
                if (readAvailable()) return;
            }
        }
    }

    void receive() {
        watchForTheAnswer();
        while (!reader_.complete()) {
            wait(POLLIN, deadline_);
            readAvailable();
        }
    }

    // A loopback peer mostly answers within tens of microseconds, sooner
    // than a sleep in poll and the wake-up after it.
    void watchForTheAnswer() {
        watchBriefly(std::min<Clock::duration>(answerWatch, deadline_ - Clock::now()),
                     [&] { return stop_.stop_requested() || readAvailable(); });
    }

    // Reads what the socket holds now; true once the response is whole.
    bool readAvailable() {
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t received = ::recv(socket_.get(), buffer, sizeof buffer, 0);
            if (received > 0) {
                if (reader_.read({buffer, static_cast<std::size_t>(received)})) return true;
                continue;
            }
            if (received == 0) {
                reader_.readEnd();
                return true;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
            throw systemFailure("the connection failed");
        }
    }

    // Waits for `events` on the socket; throws when the deadline passes or
    // the caller stops first.
    short wait(short events, Clock::time_point deadline) {
        pollfd fds[2] = {{socket_.get(), events, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            if (stop_.stop_requested()) throw HTTPError(Kind::cancelled, "cancelled during the transfer");
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) throw HTTPError(Kind::timedOut, std::string(kTimedOutText));
            const int ready = ::poll(fds, wake_ >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60'000)));
            if (ready < 0 && errno != EINTR) throw systemFailure("poll failed");
            if (ready > 0 && fds[0].revents != 0) return fds[0].revents;
        }
    }

    const HTTPRequest& request_;
    const LoopbackTarget& target_;
    std::stop_token stop_;
    Clock::time_point deadline_;
    ResponseReader reader_;
    FileDescriptor socket_;
    Clock::time_point connectDeadline_;
    // Connect said EINPROGRESS and no send has told yet how it went.
    bool connecting_ = false;
    int wake_ = -1;
    // Declared last: gone before the eventfd it writes to.
    std::optional<std::stop_callback<Wake>> onStop_;
};

}  // namespace

std::optional<LoopbackTarget> loopbackTarget(const HTTPRequest& request) {
    if (request.proxy != HTTPProxy::none) return std::nullopt;
    // Framing fields of the caller's: left to curl rather than sent beside ours.
    if (names(request.headers, "Content-Length") || names(request.headers, "Transfer-Encoding")) return std::nullopt;
    std::string_view url = request.url;
    constexpr std::string_view scheme = "http://";
    if (!startsWithNoCase(url, scheme)) return std::nullopt;
    url.remove_prefix(scheme.size());
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#"), url.size());
    std::string_view authority = url.substr(0, authorityEnd);
    std::string_view rest = url.substr(authorityEnd);
    rest = rest.substr(0, rest.find('#'));

    LoopbackTarget target;
    bool hasPort = false;
    if (authority.starts_with("[::1]")) {
        auto& address = reinterpret_cast<sockaddr_in6&>(target.address);
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        target.addressLength = sizeof address;
        target.host = "[::1]";
        authority.remove_prefix(5);
    } else {
        const std::size_t colon = std::min(authority.find(':'), authority.size());
        const std::string host(authority.substr(0, colon));
        auto& address = reinterpret_cast<sockaddr_in&>(target.address);
        if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return std::nullopt;
        if ((ntohl(address.sin_addr.s_addr) >> 24) != 127) return std::nullopt;
        address.sin_family = AF_INET;
        target.addressLength = sizeof address;
        target.host = host;
        authority.remove_prefix(colon);
    }
    std::uint16_t port = 80;
    if (!authority.empty()) {
        if (authority.front() != ':') return std::nullopt;
        auto given = portOf(authority.substr(1));
        if (!given) return std::nullopt;
        port = *given;
        hasPort = true;
    }
    if (target.address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(target.address).sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in&>(target.address).sin_port = htons(port);
    // The Host field names the port unless it is http's own.
    if (hasPort && port != 80) target.host += fmt::format(":{}", port);

    // Only printable ASCII goes out as it is; anything else curl encodes.
    if (!std::ranges::all_of(rest, [](char c) { return c > ' ' && c < 0x7f; })) return std::nullopt;
    target.target = rest.empty() || rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
    return target;
}

HTTPResponse loopbackTransfer(const HTTPRequest& request, const LoopbackTarget& target, std::stop_token stop) {
    return Exchange(request, target, std::move(stop)).run();
}

}  // namespace tolvane::http_internal
