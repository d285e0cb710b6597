/*
 * Runs one request through libcurl on the calling thread, driving a multi handle so that the
 * caller's stop token can interrupt a wait. configure turns the request into easy-handle options
 * and a header list. Receiver collects header lines and the body through curl's callbacks, under
 * the response cap. curlTransfer loops until curl reports the transfer done, then maps curl's
 * result to a response or an HTTPError.
 */
#include "CurlTransfer.h"

#include "Curl.h"
#include "Transfer.h"

#include <fmt/format.h>

#include <memory>

namespace tolvane::http_internal {

namespace {

using Kind = HTTPError::Kind;

// Owns a curl_slist. append keeps the old list when curl returns null, so the destructor still
// frees everything appended so far.
struct SList {
    const CurlLibrary& curl;
    curl_slist* list = nullptr;
    ~SList() { curl.slistFreeAll(list); }
    void append(const std::string& line) {
        curl_slist* longer = curl.slistAppend(list, line.c_str());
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

    // Keeps counted at or below the cap, so the subtraction never wraps: with a cap of 10 and 8
    // bytes counted, 3 more bytes overflow while 2 still fit.
    bool admit(std::size_t bytes) {
        if (bytes > request.maximumResponseBytes - counted) {
            overflowed = true;
            return false;
        }
        counted += bytes;
        return true;
    }

    // Receives one raw header line at a time, CRLF included, and counts the whole line. Returning
    // 0 makes curl abort with an error, which curlTransfer then reports as a response that is too
    // large.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
        auto& receiver = *static_cast<Receiver*>(context);
        std::string_view line(data, size * count);
        if (!receiver.admit(line.size())) return 0;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        // A status line starts a new response; the bytes of earlier interim lines stay counted.
        if (line.starts_with("HTTP/")) {
            receiver.response.headers.clear();  // a new response begins (after a "100 Continue")
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            // Lines without a colon, such as the blank line that ends the headers, are skipped.
            // The name keeps its spelling, and the value loses surrounding spaces and tabs.
            receiver.response.headers.emplace_back(line.substr(0, colon), value);
        }
        return size * count;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
        auto& receiver = *static_cast<Receiver*>(context);
        // Discarded bytes are reported as taken, so curl keeps reading, and they never reach
        // admit.
        if (receiver.request.discardResponseBody) return size * count;
        if (!receiver.admit(size * count)) return 0;
        receiver.response.body.append(data, size * count);
        return size * count;
    }
};

void configure(const CurlLibrary& curl, CURL* easy, const HTTPRequest& request, SList& headers, Receiver& receiver) {
    // Every option below is valid for this libcurl; a failure would be a
    // programming error, and curl then fails the transfer itself.
    curl.easySetopt(easy, CURLOPT_URL, request.url.c_str());
    curl.easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    // With HTTPProxy::fromEnvironment no option is set, so curl reads the proxy environment
    // variables itself; "*" turns that lookup off.
    if (request.proxy == HTTPProxy::none) curl.easySetopt(easy, CURLOPT_NOPROXY, "*");
    curl.easySetopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.connectionTimeout)
        curl.easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectionTimeout->count()));

    if (request.method == "HEAD") {
        curl.easySetopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        // curl keeps a pointer to the body rather than a copy, so request.body must stay alive and
        // unchanged until the transfer ends. The explicit size lets the body hold NUL bytes.
        curl.easySetopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        curl.easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // POST keeps curl's own method. Any other method, such as PUT, keeps the POST body setup
        // but sends its own name.
        if (request.method != "POST") curl.easySetopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // Else curl labels the body as a form.
        if (!names(request.headers, "Content-Type")) headers.append("Content-Type:");
    }
    if (!names(request.headers, "Expect")) headers.append("Expect:");
    // "Name;" is curl's form for a field sent empty ("Name:" would drop it).
    for (const auto& [name, value] : request.headers)
        headers.append(value.empty() ? name + ";" : fmt::format("{}: {}", name, value));
    curl.easySetopt(easy, CURLOPT_HTTPHEADER, headers.list);

    curl.easySetopt(easy, CURLOPT_HEADERFUNCTION, &Receiver::onHeader);
    curl.easySetopt(easy, CURLOPT_HEADERDATA, &receiver);
    curl.easySetopt(easy, CURLOPT_WRITEFUNCTION, &Receiver::onBody);
    curl.easySetopt(easy, CURLOPT_WRITEDATA, &receiver);
}

}  // namespace

HTTPResponse curlTransfer(const HTTPRequest& request, std::stop_token stop) {
    const CurlLibrary& curl = curlLibrary();
    if (!curl.failure.empty()) throw HTTPError(Kind::other, curl.failure);

    // Declared so that the handles go first, before what they point at.
    SList headers{curl};
    Receiver receiver{request};
    // The multi handle is used even for a single transfer so that curl_multi_wakeup can cut the
    // poll short from the stop callback.
    std::unique_ptr<CURLM, decltype(curl.multiCleanup)> multi(curl.multiInit(), curl.multiCleanup);
    std::unique_ptr<CURL, decltype(curl.easyCleanup)> easy(curl.easyInit(), curl.easyCleanup);
    if (!multi || !easy) throw HTTPError(Kind::other, "could not create a transfer");
    configure(curl, easy.get(), request, headers, receiver);
    if (CURLMcode code = curl.multiAddHandle(multi.get(), easy.get()); code != CURLM_OK)
        throw HTTPError(Kind::other, curl.multiStrerror(code));

    bool done = false;
    CURLcode result = CURLE_OK;
    std::string multiFailure;
    {
        // Gone before the multi handle is, so a late stop never wakes a freed one.
        std::stop_callback wake(stop, [&curl, handle = multi.get()] { curl.multiWakeup(handle); });
        // If a stop was already requested, the loop is skipped and done stays false, which ends in
        // kind cancelled.
        while (!done && !stop.stop_requested()) {
            int running = 0;
            if (CURLMcode code = curl.multiPerform(multi.get(), &running); code != CURLM_OK) {
                multiFailure = curl.multiStrerror(code);
                break;
            }
            int queued = 0;
            while (CURLMsg* message = curl.multiInfoRead(multi.get(), &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                done = true;
                result = message->data.result;
            }
            if (done) break;
            // No running transfer and no done message means there is nothing to wait for, so this
            // fails rather than looping forever.
            if (running == 0) {
                multiFailure = "the transfer ended without a result";
                break;
            }
            // Waits at most 1,000 ms for socket activity or a wakeup, then performs again; this
            // bounds each wait, not the whole request.
            if (CURLMcode code = curl.multiPoll(multi.get(), nullptr, 0, 1'000, nullptr); code != CURLM_OK) {
                multiFailure = curl.multiStrerror(code);
                break;
            }
        }
    }
    long status = 0;
    curl.easyGetinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    curl.multiRemoveHandle(multi.get(), easy.get());

    // A multi error is checked first, then a stop, then curl's own result. An overflow surfaces as
    // a write error, so it is looked for only in the default case.
    if (!multiFailure.empty()) throw HTTPError(Kind::other, multiFailure);
    if (!done) throw HTTPError(Kind::cancelled, "cancelled during the transfer");
    switch (result) {
        case CURLE_OK: break;
        case CURLE_COULDNT_CONNECT: throw HTTPError(Kind::cannotConnect, curl.easyStrerror(result));
        case CURLE_OPERATION_TIMEDOUT: throw HTTPError(Kind::timedOut, curl.easyStrerror(result));
        default:
            if (receiver.overflowed) throw responseTooLarge(request.maximumResponseBytes);
            throw HTTPError(Kind::other, curl.easyStrerror(result));
    }
    receiver.response.status = static_cast<int>(status);
    return std::move(receiver.response);
}

}  // namespace tolvane::http_internal
