#pragma once
// The values of one HTTP exchange: the request, the response, and the error
// of a request that got no response. Plain values, safe to copy across
// threads.
#include "Errors.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

// Header fields in order, names as written. Names compare without case.
using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

enum class HTTPProxy {
    none,             // always straight to the server
    fromEnvironment,  // the proxy the environment names (http_proxy, ...), if any
};

struct HTTPRequest {
    // A token such as "GET" or "POST".
    std::string method = "GET";
    // http or https only.
    std::string url;
    // A field with an empty value is sent empty. Names are tokens; values may
    // hold no line break or NUL byte.
    HTTPHeaders headers;
    // Sent for every method but GET and HEAD (empty: a zero length).
    std::string body;
    // The whole exchange; must be positive.
    std::chrono::milliseconds timeout{60'000};
    // Connecting alone; none: only the whole time-out bounds it.
    std::optional<std::chrono::milliseconds> connectionTimeout;
    HTTPProxy proxy = HTTPProxy::none;
    // The response's header fields and body together may not pass this; a
    // larger response fails the request.
    std::size_t maximumResponseBytes = std::size_t{16} << 20;
    // Read the body and throw it away (it then counts against no cap).
    bool discardResponseBody = false;
};

struct HTTPResponse {
    int status = 0;
    // The fields of the final response (not of a "100 Continue").
    HTTPHeaders headers;
    std::string body;

    // The first field of this name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

// A request that got no response. The debug description is curl's message
// (or what was wrong with the request).
class HTTPError final : public Error {
public:
    enum class Kind {
        cannotConnect,  // nothing accepted the connection
        timedOut,       // the request's time-out passed
        cancelled,      // the caller's stop token was triggered
        other,          // anything else: a malformed request, a broken exchange, a response too large
    };

    HTTPError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind() const { return kind_; }

    std::string localizedDescription() const override;
    std::string debugDescription() const override { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

}  // namespace tolvane
