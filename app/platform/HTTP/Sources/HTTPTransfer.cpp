/*
 * Validates a request and then picks its transport: a request that loopbackTarget accepts goes to
 * the loopback client, and any other goes to libcurl. Both entry points run the same checks first,
 * so a malformed request throws an HTTPError of kind other before any connection is attempted or
 * libcurl is loaded.
 */
#include "HTTPTransfer.h"

#include "internal/CurlTransfer.h"
#include "internal/LoopbackTransfer.h"
#include "internal/Transfer.h"

#include <fmt/format.h>

#include <algorithm>

namespace tolvane {

namespace {

using Kind = HTTPError::Kind;

// RFC 9110 token characters: what a method or a header name may hold.
bool isToken(std::string_view text) {
    constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
    // The empty string is rejected explicitly, because all_of would accept it.
    return !text.empty() && std::ranges::all_of(text, [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               punctuation.find(c) != std::string_view::npos;
    });
}

// Rejects what would change the request's meaning on the wire: a line break
// would start another header field, a NUL byte cut a text short.
void checkRequest(const HTTPRequest& request) {
    auto malformed = [](std::string detail) { throw HTTPError(Kind::other, std::move(detail)); };
    if (!isToken(request.method)) malformed(fmt::format("\"{}\" is not a method", request.method));
    if (request.url.find('\0') != std::string::npos) malformed("the URL holds a NUL byte");
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name)) malformed(fmt::format("\"{}\" is not a header field name", name));
        // The view is built with length 3 because a plain literal would end at its NUL, and then
        // only CR and LF would be searched.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            malformed(fmt::format("the header field {} holds a line break or a NUL byte", name));
    }
    if (request.timeout.count() <= 0) malformed("the time-out is not positive");
    if (request.connectionTimeout && request.connectionTimeout->count() <= 0)
        malformed("the connection time-out is not positive");
}

void checkBeforeStart(const HTTPRequest& request, const std::stop_token& stop) {
    checkRequest(request);
    // The checks come before the stop test, so a malformed request reports kind other even when it
    // was already cancelled.
    if (stop.stop_requested()) throw HTTPError(Kind::cancelled, "cancelled before it started");
}

}  // namespace

HTTPResponse performHTTPRequest(const HTTPRequest& request, std::stop_token stop) {
    checkBeforeStart(request, stop);
    if (auto target = http_internal::loopbackTarget(request))
        return http_internal::loopbackTransfer(request, *target, std::move(stop));
    return http_internal::curlTransfer(request, std::move(stop));
}

namespace http_internal {

// Runs the same checks as performHTTPRequest but never takes the loopback route, so even a
// loopback URL goes through curl.
HTTPResponse performHTTPRequestThroughCurl(const HTTPRequest& request, std::stop_token stop) {
    checkBeforeStart(request, stop);
    return curlTransfer(request, std::move(stop));
}

}  // namespace http_internal

}  // namespace tolvane
