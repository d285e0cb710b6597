/*
 * Turns crash, error and analytics calls into JSON reports and hands them to one shared
 * ReportUploader, whose single worker thread posts them one at a time over HTTP. Each client keeps
 * an optional session, which its start or initialize call sets only when the endpoint passes
 * reportingEndpoint and the key passes isUsableKey. While the session is empty, calls return
 * without posting. Public calls copy the session (and breadcrumbs) under the client's mutex, build
 * the document outside it, then post. The uploader queues up to its capacity, calls each
 * completion once with whether a 2xx answer arrived, and logs only its first delivery failure.
 */
#include "HTTPReporting.h"

#include "Coding.h"
#include "JSONDocument.h"
#include "HTTP.h"
#include "LogText.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

namespace tolvane {

namespace {

using json = nlohmann::ordered_json;

// Breadcrumbs kept by the crash client: the 101st one pushes out the oldest.
constexpr std::size_t maximumBreadcrumbs = 100;
// Frames asked of backtrace; the count includes the frames of the reporting code itself.
constexpr int maximumStackFrames = 64;

// A key goes into a header line: anything but visible ASCII could split it.
bool isUsableKey(std::string_view key) {
    // Space (0x20), DEL (0x7F), control bytes and every byte with the high bit set are rejected,
    // whether char is signed or not. An empty key is rejected too, so a missing key leaves the
    // client inert.
    return !key.empty() && std::ranges::all_of(key, [](char c) { return c > 0x20 && c < 0x7F; });
}

std::string timestampWithMilliseconds(std::chrono::system_clock::time_point time) {
    // "2024-05-01__09-03-07.042" -> "2024-05-01T09:03:07.042Z"
    std::string text = logFileTimestamp(time);
    // The two underscores at 10 and 11 become one "T", which shifts the time's hyphens to 13 and
    // 16; the next two lines turn those into colons.
    text.replace(10, 2, "T");
    text[13] = ':';
    text[16] = ':';
    return text + "Z";
}

std::string now() { return timestampWithMilliseconds(std::chrono::system_clock::now()); }

// Maps each breadcrumb level to the text written in a report's breadcrumb trail; send looks levels
// up here through rawValue.
constexpr auto breadcrumbLevels = enumerationTable<RawValueRow<BreadcrumbLevel>>("BreadcrumbLevel", {
    {BreadcrumbLevel::debug, "debug"},
    {BreadcrumbLevel::info, "info"},
    {BreadcrumbLevel::warning, "warning"},
    {BreadcrumbLevel::error, "error"},
    {BreadcrumbLevel::fatal, "fatal"},
});

// The dynamic type of the held error, demangled ("tolvane::AppError").
std::string typeName(const AnyError& error) {
    // Stays null unless a std::exception is caught, so anything else thrown gives "unknown".
    const std::type_info* type = nullptr;
    try {
        // Rethrowing and catching by reference to the base exposes the dynamic type, because
        // typeid on a polymorphic reference gives the most derived type.
        error.rethrow();
    } catch (const std::exception& caught) {
        type = &typeid(caught);
    } catch (...) {
    }
    if (!type) return "unknown";
    int status = 0;
    // The demangler allocates its result with malloc. When status is not 0, the mangled name is
    // kept instead, and free on a null result does nothing.
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string result = status == 0 && demangled ? demangled : type->name();
    std::free(demangled);
    return result;
}

json errorJSON(const AnyError& error) {
    // Texts go through repairingUTF8 so the document holds only well-formed UTF-8;
    // debugDescription is added only when it is not empty.
    json value = {{"type", typeName(error)}, {"description", repairingUTF8(error.localizedDescription())}};
    if (std::string debug = error.debugDescription(); !debug.empty()) value["debugDescription"] = repairingUTF8(debug);
    return value;
}

json stacktrace() {
    void* frames[maximumStackFrames];
    // backtrace fills at most 64 entries and returns how many. backtrace_symbols returns one
    // malloc'd block holding the array and its strings, so a single free releases it all. When it
    // fails, the empty array is returned.
    const int count = ::backtrace(frames, maximumStackFrames);
    json lines = json::array();
    char** symbols = ::backtrace_symbols(frames, count);
    if (!symbols) return lines;
    for (int i = 0; i < count; ++i) lines.push_back(repairingUTF8(symbols[i]));
    std::free(symbols);
    return lines;
}

std::string hostName() {
    char buffer[256] = {};
    // Passing one less than the zeroed buffer's size leaves a final NUL even when a long name is
    // truncated; a failed call yields an empty name.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return repairingUTF8(buffer);
}

std::optional<std::string> infoString(const Bundle& bundle, std::string_view key) {
    auto value = bundle.string(key);
    // An empty Info.plist value counts as missing, so an empty value and an absent key both reach
    // callers' value_or("") and lead to the same inert client.
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ReportingEndpoint> reportingEndpoint(std::string_view text) {
    auto url = urlComponents(text);
    if (!url) return std::nullopt;
    const bool loopback = url->host == "127.0.0.1" || url->host == "localhost" || url->host == "[::1]";
    if (url->scheme != "https" && !(url->scheme == "http" && loopback)) return std::nullopt;
    return ReportingEndpoint{.url = std::move(url->urlWithoutCredentials), .user = std::move(url->user)};
}

// MARK: - ReportUploader

ReportUploader::ReportUploader(std::size_t capacity)
    : capacity_(capacity),
      log_(Bundle::main().bundleIdentifier().value_or("UnknownApp"), "ExternalReporting") {}

// Stopping and joining here, before any member is destroyed, matters: log_ is declared after
// worker_ and would otherwise be destroyed while run may still use it. request_stop also wakes the
// wait in run and reaches the token that perform hands to performHTTPRequest.
ReportUploader::~ReportUploader() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

void ReportUploader::post(Upload upload) {
    bool dropped = false;
    {
        std::lock_guard lock(mutex_);
        // A full queue drops the new upload, not an older one. The upload is left unmoved, so its
        // completion can still be called below.
        if (waiting_.size() >= capacity_) {
            dropped = true;
        } else {
            waiting_.push_back(std::move(upload));
            // The worker starts on the first accepted upload. Creating it under the lock means two
            // concurrent posts cannot both start one.
            if (!worker_.joinable()) worker_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
        }
    }
    if (dropped) {
        // The completion runs after the lock is released, so it may post again without deadlocking
        // on mutex_.
        if (upload.completion) upload.completion(false);
        return;
    }
    // Notified outside the lock. The predicate in run rechecks the queue, so a wake-up that comes
    // before the wait starts is not lost.
    wake_.notify_one();
}

void ReportUploader::run(std::stop_token stop) {
    while (true) {
        Upload upload;
        {
            std::unique_lock lock(mutex_);
            // This wait returns the predicate's value, so it yields false, ending the loop, only
            // once stop is requested and nothing is waiting. Uploads still queued at the stop are
            // taken and performed with the stopped token.
            if (!wake_.wait(lock, stop, [&] { return !waiting_.empty(); })) break;
            upload = std::move(waiting_.front());
            waiting_.pop_front();
        }
        std::string failure;
        // The network call runs with the lock released, so post never waits on a transfer.
        const bool delivered = perform(upload, stop, failure);
        // Failures that come with a stop request, such as the destructor aborting a transfer, are
        // not logged.
        if (!delivered && !stop.stop_requested()) noteFailure(upload, failure);
        if (upload.completion) upload.completion(delivered);
    }
    // Anything left in the queue after the loop gets its completion called with false, outside the
    // lock.
    std::deque<Upload> abandoned;
    {
        std::lock_guard lock(mutex_);
        abandoned.swap(waiting_);
    }
    for (auto& upload : abandoned)
        if (upload.completion) upload.completion(false);
}

bool ReportUploader::perform(const Upload& upload, std::stop_token stop, std::string& failure) {
    // connectionTimeout is capped at 5 s: a 10 000 ms upload gets 5 000 ms to connect, a 2 000 ms
    // one keeps 2 000 ms. The body is discarded because only the status is used.
    HTTPRequest request{.method = "POST",
                        .url = upload.url,
                        .headers = {{"Content-Type", "application/json"}},
                        .body = upload.body,
                        .timeout = upload.timeout,
                        .connectionTimeout = std::min(upload.timeout, std::chrono::milliseconds(5'000)),
                        .proxy = HTTPProxy::fromEnvironment,
                        .discardResponseBody = true};
    // The key travels in a header, never in the URL, which is why isUsableKey rejects bytes that
    // could break a header line.
    if (!upload.key.empty()) request.headers.emplace_back("X-Report-Key", upload.key);
    try {
        const HTTPResponse response = performHTTPRequest(request, std::move(stop));
        // Only 200–299 counts as delivered. A 404, for example, sets failure to "the service
        // answered with status 404", while an HTTPError sets it to the error's debug description.
        if (response.status >= 200 && response.status < 300) return true;
        failure = fmt::format("the service answered with status {}", response.status);
    } catch (const HTTPError& error) {
        failure = error.debugDescription();
    }
    return false;
}

void ReportUploader::noteFailure(const Upload& upload, const std::string& failure) {
    // Once per uploader: an unreachable service must not flood the log.
    {
        std::lock_guard lock(mutex_);
        // exchange returns the previous flag while setting it, so only the first call goes on to
        // log.
        if (std::exchange(failureLogged_, true)) return;
    }
    // The host only: the rest of the URL is no business of the log.
    auto url = urlComponents(upload.url);
    // Only the host is named; a URL that does not parse falls back to a generic name.
    const std::string host = url ? url->host : "the reporting service";
    log_.write(LogEntryType::error,
               fmt::format("Could not deliver a report to {}: {}. Later failures are not logged.", host, failure));
}

// MARK: - Crash reporting

HTTPCrashReportingClient::HTTPCrashReportingClient(std::shared_ptr<ReportUploader> uploader, std::string release)
    : uploader_(std::move(uploader)), release_(std::move(release)) {}

// The endpoint is parsed before taking the lock. The URL's user part serves as the key, so a URL
// without one leaves the session empty, and a later start with a bad endpoint clears an earlier
// good session.
void HTTPCrashReportingClient::start(const CrashReportingOptions& options) {
    auto endpoint = reportingEndpoint(options.endpoint);
    std::lock_guard lock(mutex_);
    if (endpoint && isUsableKey(endpoint->user)) {
        session_ = Session{std::move(*endpoint), options};
    } else {
        session_.reset();
    }
}

void HTTPCrashReportingClient::close() {
    std::lock_guard lock(mutex_);
    session_.reset();
    // Breadcrumbs are cleared with the session, so a later start does not send crumbs recorded
    // before the close.
    breadcrumbs_.clear();
}

void HTTPCrashReportingClient::addBreadcrumb(const Breadcrumb& breadcrumb) {
    std::lock_guard lock(mutex_);
    // Crumbs are kept only while a session is open, and each is timestamped when added, not when
    // sent.
    if (!session_) return;
    breadcrumbs_.push_back({now(), breadcrumb});
    if (breadcrumbs_.size() > maximumBreadcrumbs) breadcrumbs_.pop_front();
}

void HTTPCrashReportingClient::captureMessage(std::string_view message) {
    send({{"kind", "message"}, {"level", "info"}, {"message", repairingUTF8(message)}}, true);
}

void HTTPCrashReportingClient::captureError(const AnyError& error) {
    send({{"kind", "error"}, {"level", "error"}, {"error", errorJSON(error)}}, false);
}

void HTTPCrashReportingClient::send(nlohmann::ordered_json report, bool withStacktrace) {
    std::optional<Session> session;
    std::deque<TimedBreadcrumb> breadcrumbs;
    {
        std::lock_guard lock(mutex_);
        if (!session_) return;
        // Session and breadcrumbs are copied under the lock, and the report is built without it,
        // so the host-name lookup, backtrace and serialisation do not hold up addBreadcrumb.
        session = session_;
        breadcrumbs = breadcrumbs_;
    }
    report["timestamp"] = now();
    if (!release_.empty()) report["release"] = repairingUTF8(release_);
    // The host name is sent only when sendDefaultPii was set in the options given to start.
    if (session->options.sendDefaultPii) report["serverName"] = hostName();
    json trail = json::array();
    for (const auto& [timestamp, crumb] : breadcrumbs)
        trail.push_back({{"timestamp", timestamp},
                         {"level", breadcrumbLevels.rawValue(crumb.level)},
                         {"category", repairingUTF8(crumb.category)},
                         {"message", repairingUTF8(crumb.message)}});
    report["breadcrumbs"] = std::move(trail);
    // Only captureMessage asks for a trace. It is captured here on the calling thread, so it shows
    // the caller of captureMessage.
    if (withStacktrace && session->options.attachStacktrace) report["stacktrace"] = stacktrace();
    // The endpoint's user part goes out as the X-Report-Key header; timeout and completion keep
    // their defaults.
    uploader_->post({.url = session->endpoint.url, .key = session->endpoint.user, .body = writeJSON(report)});
}

// MARK: - Error reporting

HTTPErrorReportingClient::HTTPErrorReportingClient(std::shared_ptr<ReportUploader> uploader, Bundle bundle)
    : uploader_(std::move(uploader)), bundle_(std::move(bundle)) {}

void HTTPErrorReportingClient::start() {
    // Both values are read from the bundle at each start. If either is missing, empty or unusable,
    // the session is cleared.
    auto endpoint = reportingEndpoint(infoString(bundle_, ReportingInfoKeys::errorReportingEndpoint).value_or(""));
    auto key = infoString(bundle_, ReportingInfoKeys::errorReportingAPIKey).value_or("");
    std::lock_guard lock(mutex_);
    if (endpoint && isUsableKey(key)) {
        session_ = Session{std::move(endpoint->url), std::move(key)};
    } else {
        session_.reset();
    }
}

void HTTPErrorReportingClient::pause() {
    std::lock_guard lock(mutex_);
    session_.reset();
}

void HTTPErrorReportingClient::report(const AnyError& error) {
    std::optional<Session> session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
    }
    // The copy is checked after the lock is released, so a concurrent pause only affects later
    // reports.
    if (!session) return;
    json report = {{"kind", "error"}, {"timestamp", now()}, {"error", errorJSON(error)}};
    // The app version is read from the bundle for each report and left out when it is missing or
    // empty.
    if (auto version = infoString(bundle_, "CFBundleShortVersionString")) report["appVersion"] = repairingUTF8(*version);
    uploader_->post({.url = session->url, .key = session->key, .body = writeJSON(report)});
}

// MARK: - Analytics

HTTPAnalyticsClient::HTTPAnalyticsClient(std::shared_ptr<ReportUploader> uploader, std::string endpoint)
    : uploader_(std::move(uploader)), endpoint_(std::move(endpoint)) {}

void HTTPAnalyticsClient::initialize(std::string_view clientKey, const AnalyticsUser& user,
                                     const AnalyticsOptions& options, std::function<void()> completion) {
    auto endpoint = reportingEndpoint(endpoint_);
    std::optional<Session> session;
    // Unlike crash reporting, the key here is the clientKey argument, not the URL's user part.
    if (endpoint && isUsableKey(clientKey)) session = Session{endpoint->url, std::string(clientKey), user};
    {
        std::lock_guard lock(mutex_);
        // Assigned even when empty, so a failed initialize clears the session left by an earlier
        // one.
        session_ = session;
    }
    if (!session) {
        // With no session, the completion runs at once on the caller's thread and nothing is
        // posted.
        if (completion) completion();
        return;
    }
    // initializationTimeout is multiplied by 1000 to give milliseconds, so 2 becomes 2 000 ms;
    // zero or a negative value falls back to 10 000 ms.
    const auto timeout = options.initializationTimeout > 0
                             ? std::chrono::milliseconds(static_cast<long>(options.initializationTimeout * 1000))
                             : std::chrono::milliseconds(10'000);
    json identify = {{"kind", "identify"}, {"creationDate", now()}, {"user", {{"key", repairingUTF8(user.key)}}}};
    uploader_->post({.url = session->url,
                     .key = session->key,
                     .body = writeJSON(identify),
                     .timeout = timeout,
                     .completion = [completion = std::move(completion)](bool) {
                         if (completion) completion();
                     }});
}

void HTTPAnalyticsClient::shutdown() {
    std::lock_guard lock(mutex_);
    session_.reset();
}

void HTTPAnalyticsClient::logEvent(std::string_view name, std::string_view value,
                                   const std::optional<AnalyticsMetadata>& metadata) {
    std::optional<Session> session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
    }
    if (!session) return;
    // The user comes from the session set by initialize, not from this call.
    json event = {{"kind", "custom"},
                  {"creationDate", now()},
                  {"key", repairingUTF8(name)},
                  {"value", repairingUTF8(value)},
                  {"user", {{"key", repairingUTF8(session->user.key)}}}};
    if (metadata) {
        json members = json::object();
        // Keys are repaired before use, so two keys that repair to the same text collapse into one
        // member, and the later value wins.
        for (const auto& [key, text] : *metadata) members[repairingUTF8(key)] = repairingUTF8(text);
        event["metadata"] = std::move(members);
    }
    uploader_->post({.url = session->url, .key = session->key, .body = writeJSON(event)});
}

// MARK: - Production set

ExternalReporting ExternalReporting::fromBundle(const Bundle& bundle) {
    // One uploader is shared by all three clients. Their reports share one queue of the default
    // capacity, one worker thread and one logged failure.
    auto uploader = std::make_shared<ReportUploader>();
    return {
        .crashReportingEndpoint = infoString(bundle, ReportingInfoKeys::crashReportingEndpoint).value_or(""),
        .analyticsClientKey = infoString(bundle, ReportingInfoKeys::analyticsClientKey).value_or(""),
        .crashReporting = std::make_shared<HTTPCrashReportingClient>(
            uploader, infoString(bundle, "CFBundleShortVersionString").value_or("")),
        .errorReporting = std::make_shared<HTTPErrorReportingClient>(uploader, bundle),
        .analytics = std::make_shared<HTTPAnalyticsClient>(
            uploader, infoString(bundle, ReportingInfoKeys::analyticsEndpoint).value_or("")),
    };
}

}  // namespace tolvane
