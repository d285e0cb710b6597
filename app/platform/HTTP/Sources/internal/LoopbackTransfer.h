#pragma once
// The transfer for plain http:// requests to a literal loopback address
// (127.0.0.0/8 or [::1]) with no proxy: one request on a TCP connection of
// its own, written by us and read with `ResponseReader`. It sends the same
// bytes the curl transfer sends and fails the same ways, without loading
// curl. Safe to call from any number of threads at once.
#include "HTTPRequest.h"

#include <sys/socket.h>

#include <optional>
#include <stop_token>
#include <string>

namespace tolvane::http_internal {

struct LoopbackTarget {
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    std::string host;    // the Host field's value
    std::string target;  // the request target: path and query
};

// Where the request goes when the loopback transfer takes it; none when it
// is for the curl transfer (or a form of URL this parser does not know).
std::optional<LoopbackTarget> loopbackTarget(const HTTPRequest& request);

// Performs a request already checked. Throws `HTTPError` as
// `performHTTPRequest` does.
HTTPResponse loopbackTransfer(const HTTPRequest& request, const LoopbackTarget& target, std::stop_token stop);

}  // namespace tolvane::http_internal
