/*
 * Holds the header-name helpers and the cap error that the transfers share, plus the out-of-line
 * members of the response and error types. Field names match without regard to case wherever they
 * are looked up.
 */
#include "HTTPRequest.h"

#include "internal/Transfer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace tolvane {

namespace http_internal {

// ranges::equal also compares lengths, so "Host" never matches "Hostname". Bytes go through
// unsigned char because std::tolower on a negative char is undefined.
bool sameFieldName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool names(const HTTPHeaders& headers, std::string_view name) {
    return std::ranges::any_of(headers, [&](const auto& field) { return sameFieldName(field.first, name); });
}

HTTPError responseTooLarge(std::size_t maximumResponseBytes) {
    return HTTPError(HTTPError::Kind::other, fmt::format("the response is larger than {} bytes", maximumResponseBytes));
}

}  // namespace http_internal

// Returns a copy of the first match only, so a repeated field yields its earliest value.
std::optional<std::string> HTTPResponse::header(std::string_view name) const {
    auto found = std::ranges::find_if(
        headers, [&](const auto& field) { return http_internal::sameFieldName(field.first, name); });
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

std::string HTTPError::localizedDescription() const {
    switch (kind_) {
        case Kind::cannotConnect: return "Could not connect to the server.";
        case Kind::timedOut: return "The request timed out.";
        case Kind::cancelled: return "The request was cancelled.";
        case Kind::other: return "The request failed: " + detail_;
    }
    return detail_;
}

}  // namespace tolvane
