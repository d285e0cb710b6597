#include "LoopbackCaptureServer.h"

#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

namespace tolvane::testing {

namespace {

// Waits up to 100 ms for the descriptor to be readable.
bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 100) > 0;
}

std::string lowercased(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

LoopbackCaptureServer::LoopbackCaptureServer(int status, bool silent)
    : LoopbackCaptureServer(Reply{.status = status}, silent) {}

LoopbackCaptureServer::LoopbackCaptureServer(Reply reply) : LoopbackCaptureServer(std::move(reply), false) {}

LoopbackCaptureServer::LoopbackCaptureServer(Reply reply, bool silent) : reply_(std::move(reply)), silent_(silent) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { serve(std::move(stop)); });
}

LoopbackCaptureServer::~LoopbackCaptureServer() {
    thread_.request_stop();
    thread_.join();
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

void LoopbackCaptureServer::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        if (!readable(listener_)) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        handle(connection, stop);
        ::close(connection);
    }
}

void LoopbackCaptureServer::handle(int connection, std::stop_token stop) {
    std::string data;
    std::size_t headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    char buffer[4096];
    while (!stop.stop_requested()) {
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) break;
        if (!readable(connection)) continue;
        const auto received = ::recv(connection, buffer, sizeof buffer, 0);
        if (received <= 0) return;
        data.append(buffer, static_cast<std::size_t>(received));
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            const auto lengthAt = lowercased(data.substr(0, headerEnd)).find("content-length:");
            if (lengthAt != std::string::npos) contentLength = std::stoul(data.substr(lengthAt + 15));
        }
    }
    if (stop.stop_requested()) return;

    Request request;
    std::string_view head(data.data(), headerEnd);
    auto lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    request.method = std::string(requestLine.substr(0, requestLine.find(' ')));
    auto targetStart = requestLine.find(' ') + 1;
    request.target = std::string(requestLine.substr(targetStart, requestLine.find(' ', targetStart) - targetStart));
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
    request.body = data.substr(headerEnd + 4, contentLength);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    if (silent_) {
        // Hold the connection open, unanswered, until the client gives up.
        while (!stop.stop_requested())
            if (readable(connection) && ::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
        return;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(reply_.status) + " Status\r\n";
    for (const auto& [name, value] : reply_.headers) reply += name + ": " + value + "\r\n";
    reply += "Content-Length: " + std::to_string(reply_.body.size()) + "\r\nConnection: close\r\n\r\n" + reply_.body;
    for (std::size_t sent = 0; sent < reply.size();) {
        const auto count = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return;
        sent += static_cast<std::size_t>(count);
    }
}

}  // namespace tolvane::testing
