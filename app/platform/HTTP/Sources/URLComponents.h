#pragma once
// The parts of an absolute URL the system looks at. Safe to call from any
// thread.
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

struct URLComponents {
    std::string scheme;  // lower case
    std::string host;    // as written; an IPv6 address in brackets ("[::1]")
    std::string user;    // percent-decoded; empty when none
    // The URL again with its user and password taken out.
    std::string urlWithoutCredentials;

    friend bool operator==(const URLComponents&, const URLComponents&) = default;
};

// The components of `text` when it is an absolute URL with a scheme and a
// host; none otherwise.
std::optional<URLComponents> urlComponents(std::string_view text);

}  // namespace tolvane
