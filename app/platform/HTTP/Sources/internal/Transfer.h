#pragma once
// What both transfers share. Safe from any thread.
#include "HTTPRequest.h"

#include <cstddef>
#include <string_view>

namespace tolvane::http_internal {

// Header field names compare without regard to ASCII case.
bool sameFieldName(std::string_view a, std::string_view b);
bool names(const HTTPHeaders& headers, std::string_view name);

// The error of a response over the request's cap.
HTTPError responseTooLarge(std::size_t maximumResponseBytes);

// The texts of the failures both transfers report alike.
inline constexpr std::string_view kCannotConnectText = "Couldn't connect to server";
inline constexpr std::string_view kTimedOutText = "Timeout was reached";

}  // namespace tolvane::http_internal
