#pragma once
// The production reporting clients: each turns its calls into small JSON
// documents and posts them over HTTP through one `ReportUploader`, a
// background queue, so no call waits for the network or fails.
//
// Every client is inert (accepts calls, sends nothing) until it has a usable
// endpoint and key: https, or plain http to a loopback address (for local
// testing). Keys never appear in a URL: they travel in the "X-Report-Key"
// header. Capturing native crashes (signals, minidumps) is not done here.
//
// Safe to call from any thread.
#include "ExternalReporting.h"
#include "SystemLog.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tolvane {

// An endpoint that reports may be sent to: the URL to post to (without any
// user part) and the user part, which some services use as their key.
struct ReportingEndpoint {
    std::string url;
    std::string user;

    friend bool operator==(const ReportingEndpoint&, const ReportingEndpoint&) = default;
};

// The endpoint in `text` when it is an absolute https URL, or an http URL
// whose host is a loopback address; none otherwise (also for empty text).
std::optional<ReportingEndpoint> reportingEndpoint(std::string_view text);

// Posts JSON documents, one at a time and in the order given, on a thread of
// its own that starts with the first upload. Destroying the uploader drops
// the uploads still waiting and aborts the one under way at once.
class ReportUploader {
public:
    struct Upload {
        std::string url;
        std::string key;   // sent as "X-Report-Key" when not empty
        std::string body;  // JSON
        std::chrono::milliseconds timeout{10'000};
        // Runs once, on the upload thread (or on the caller's when the upload
        // is dropped at once), with whether the service answered 2xx.
        std::function<void(bool delivered)> completion;
    };

    explicit ReportUploader(std::size_t capacity = 256);
    ~ReportUploader();
    ReportUploader(const ReportUploader&) = delete;
    ReportUploader& operator=(const ReportUploader&) = delete;

    // Queues the upload and returns at once. When `capacity` uploads are
    // already waiting, the new one is dropped (its completion gets false).
    void post(Upload upload);

private:
    void run(std::stop_token stop);
    bool perform(const Upload& upload, std::stop_token stop, std::string& failure);
    void noteFailure(const Upload& upload, const std::string& failure);

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Upload> waiting_;
    bool failureLogged_ = false;
    std::jthread worker_;  // its stop token ends the transfer under way
    LogChannel log_;
};

// Crash reporting: breadcrumbs (the last 100) travel with the captures that
// follow them; a captured message carries the capturing thread's stack when
// `attachStacktrace` is set; `sendDefaultPii` adds the host name.
class HTTPCrashReportingClient final : public CrashReportingClient {
public:
    HTTPCrashReportingClient(std::shared_ptr<ReportUploader> uploader, std::string release);

    void start(const CrashReportingOptions& options) override;
    void close() override;
    void addBreadcrumb(const Breadcrumb& breadcrumb) override;
    void captureMessage(std::string_view message) override;
    void captureError(const AnyError& error) override;

private:
    struct Session {
        ReportingEndpoint endpoint;
        CrashReportingOptions options;
    };
    struct TimedBreadcrumb {
        std::string timestamp;
        Breadcrumb breadcrumb;
    };
    // Adds what every report carries and posts it; none while closed.
    void send(nlohmann::ordered_json report, bool withStacktrace);

    std::shared_ptr<ReportUploader> uploader_;
    std::string release_;
    std::mutex mutex_;
    std::optional<Session> session_;
    std::deque<TimedBreadcrumb> breadcrumbs_;
};

// Error reporting: `start` reads "ErrorReportingEndpoint" and
// "ErrorReportingAPIKey" from its bundle's Info.plist.
class HTTPErrorReportingClient final : public ErrorReportingClient {
public:
    HTTPErrorReportingClient(std::shared_ptr<ReportUploader> uploader, Bundle bundle);

    void start() override;
    void pause() override;
    void report(const AnyError& error) override;

private:
    struct Session {
        std::string url;
        std::string key;
    };
    std::shared_ptr<ReportUploader> uploader_;
    Bundle bundle_;
    std::mutex mutex_;
    std::optional<Session> session_;
};

// Usage analytics: `initialize` announces the user (within the initialisation
// time-out), then every event names that user.
class HTTPAnalyticsClient final : public AnalyticsClient {
public:
    HTTPAnalyticsClient(std::shared_ptr<ReportUploader> uploader, std::string endpoint);

    void initialize(std::string_view clientKey, const AnalyticsUser& user, const AnalyticsOptions& options,
                    std::function<void()> completion) override;
    void shutdown() override;
    void logEvent(std::string_view name, std::string_view value,
                  const std::optional<AnalyticsMetadata>& metadata) override;

private:
    struct Session {
        std::string url;
        std::string key;
        AnalyticsUser user;
    };
    std::shared_ptr<ReportUploader> uploader_;
    std::string endpoint_;
    std::mutex mutex_;
    std::optional<Session> session_;
};

}  // namespace tolvane
