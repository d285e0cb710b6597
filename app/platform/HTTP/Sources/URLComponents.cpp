/*
 * Parses a URL with libcurl's URL API and returns its scheme, its host, its decoded user and the
 * URL rebuilt without credentials. A parse failure, or a libcurl that could not be loaded, yields
 * none rather than an error.
 */
#include "URLComponents.h"

#include "internal/Curl.h"

#include <memory>

namespace tolvane {

std::optional<URLComponents> urlComponents(std::string_view text) {
    // A NUL byte would cut the text short without a word.
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    const http_internal::CurlLibrary& curl = http_internal::curlLibrary();
    if (!curl.failure.empty()) return std::nullopt;
    std::unique_ptr<CURLU, decltype(curl.urlCleanup)> url(curl.url(), curl.urlCleanup);
    if (!url || curl.urlSet(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
    // curl_url_get hands back a string allocated by curl, which is copied here and released with
    // curl_free.
    auto part = [&](CURLUPart which, unsigned flags = 0) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl.urlGet(url.get(), which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
        std::string result = value;
        curl.free(value);
        return result;
    };
    auto scheme = part(CURLUPART_SCHEME);
    auto host = part(CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    URLComponents components{.scheme = std::move(*scheme), .host = std::move(*host)};
    components.user = part(CURLUPART_USER, CURLU_URLDECODE).value_or("");
    curl.urlSet(url.get(), CURLUPART_USER, nullptr, 0);
    curl.urlSet(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    auto plain = part(CURLUPART_URL);
    if (!plain) return std::nullopt;
    components.urlWithoutCredentials = std::move(*plain);
    return components;
}

}  // namespace tolvane
