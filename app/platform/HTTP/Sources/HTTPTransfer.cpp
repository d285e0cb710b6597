#include "HTTPTransfer.h"

#include "internal/Curl.h"
#include "internal/FieldNames.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace tolvane {

namespace {

using Kind = HTTPError::Kind;

// RFC 9110 token characters: what a method or a header name may hold.
bool isToken(std::string_view text) {
    constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::ranges::all_of(text, [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               punctuation.find(c) != std::string_view::npos;
    });
}

bool names(const HTTPHeaders& headers, std::string_view name) {
    return std::ranges::any_of(headers, [&](const auto& field) { return http_internal::sameFieldName(field.first, name); });
}

// Rejects what would change the request's meaning on the wire: a line break
// would start another header field, a NUL byte cut a text short.
void checkRequest(const HTTPRequest& request) {
    auto malformed = [](std::string detail) { throw HTTPError(Kind::other, std::move(detail)); };
    if (!isToken(request.method)) malformed(fmt::format("\"{}\" is not a method", request.method));
    if (request.url.find('\0') != std::string::npos) malformed("the URL holds a NUL byte");
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name)) malformed(fmt::format("\"{}\" is not a header field name", name));
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            malformed(fmt::format("the header field {} holds a line break or a NUL byte", name));
    }
    if (request.timeout.count() <= 0) malformed("the time-out is not positive");
    if (request.connectionTimeout && request.connectionTimeout->count() <= 0)
        malformed("the connection time-out is not positive");
}

struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void append(const std::string& line) {
        curl_slist* longer = curl_slist_append(list, line.c_str());
        if (!longer) throw HTTPError(Kind::other, "out of memory");
        list = longer;
    }
};

// Gathers the response as curl hands it over, within the request's cap.
struct Receiver {
    const HTTPRequest& request;
    HTTPResponse response;
    std::size_t counted = 0;
    bool overflowed = false;

    bool admit(std::size_t bytes) {
        if (bytes > request.maximumResponseBytes - counted) {
            overflowed = true;
            return false;
        }
        counted += bytes;
        return true;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
        auto& receiver = *static_cast<Receiver*>(context);
        std::string_view line(data, size * count);
        if (!receiver.admit(line.size())) return 0;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            receiver.response.headers.clear();  // a new response begins (after a "100 Continue")
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            receiver.response.headers.emplace_back(line.substr(0, colon), value);
        }
        return size * count;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
        auto& receiver = *static_cast<Receiver*>(context);
        if (receiver.request.discardResponseBody) return size * count;
        if (!receiver.admit(size * count)) return 0;
        receiver.response.body.append(data, size * count);
        return size * count;
    }
};

void configure(CURL* easy, const HTTPRequest& request, SList& headers, Receiver& receiver) {
    // Every option below is valid for this libcurl; a failure would be a
    // programming error, and curl then fails the transfer itself.
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (request.proxy == HTTPProxy::none) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.connectionTimeout)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectionTimeout->count()));

    if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // Else curl labels the body as a form.
        if (!names(request.headers, "Content-Type")) headers.append("Content-Type:");
    }
    if (!names(request.headers, "Expect")) headers.append("Expect:");
    // "Name;" is curl's form for a field sent empty ("Name:" would drop it).
    for (const auto& [name, value] : request.headers)
        headers.append(value.empty() ? name + ";" : fmt::format("{}: {}", name, value));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Receiver::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &receiver);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Receiver::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &receiver);
}

}  // namespace

HTTPResponse performHTTPRequest(const HTTPRequest& request, std::stop_token stop) {
    checkRequest(request);
    if (stop.stop_requested()) throw HTTPError(Kind::cancelled, "cancelled before it started");
    http_internal::initializeCurl();

    // Declared so that the handles go first, before what they point at.
    SList headers;
    Receiver receiver{request};
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!multi || !easy) throw HTTPError(Kind::other, "could not create a transfer");
    configure(easy.get(), request, headers, receiver);
    if (CURLMcode code = curl_multi_add_handle(multi.get(), easy.get()); code != CURLM_OK)
        throw HTTPError(Kind::other, curl_multi_strerror(code));

    bool done = false;
    CURLcode result = CURLE_OK;
    std::string multiFailure;
    {
        // Gone before the multi handle is, so a late stop never wakes a freed one.
        std::stop_callback wake(stop, [handle = multi.get()] { curl_multi_wakeup(handle); });
        while (!done && !stop.stop_requested()) {
            int running = 0;
            if (CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
                multiFailure = curl_multi_strerror(code);
                break;
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                done = true;
                result = message->data.result;
            }
            if (done) break;
            if (running == 0) {
                multiFailure = "the transfer ended without a result";
                break;
            }
            if (CURLMcode code = curl_multi_poll(multi.get(), nullptr, 0, 1'000, nullptr); code != CURLM_OK) {
                multiFailure = curl_multi_strerror(code);
                break;
            }
        }
    }
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi.get(), easy.get());

    if (!multiFailure.empty()) throw HTTPError(Kind::other, multiFailure);
    if (!done) throw HTTPError(Kind::cancelled, "cancelled during the transfer");
    switch (result) {
        case CURLE_OK: break;
        case CURLE_COULDNT_CONNECT: throw HTTPError(Kind::cannotConnect, curl_easy_strerror(result));
        case CURLE_OPERATION_TIMEDOUT: throw HTTPError(Kind::timedOut, curl_easy_strerror(result));
        default:
            if (receiver.overflowed)
                throw HTTPError(Kind::other,
                                fmt::format("the response is larger than {} bytes", request.maximumResponseBytes));
            throw HTTPError(Kind::other, curl_easy_strerror(result));
    }
    receiver.response.status = static_cast<int>(status);
    return std::move(receiver.response);
}

}  // namespace tolvane
