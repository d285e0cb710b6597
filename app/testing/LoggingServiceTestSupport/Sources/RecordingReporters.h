/*
 * Each recording client keeps its calls in a struct of vectors and counters under its own mutex
 * and returns copies on request. Starts, closes, pauses, initializations and shutdowns are also
 * added by name to a LifecycleLog. RecordingReporters points all three clients at one shared log,
 * so a test can check their relative order, and builds an ExternalReporting over them.
 */
#pragma once
// Reporting clients that record every call, for the forwarding tests. Starts
// and stops of all three also go, in order, to one shared `LifecycleLog`.
// Safe to call from any thread.
#include "ExternalReporting.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane::testing {

class LifecycleLog {
public:
    // The log's order is the order in which add calls take the mutex.
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Keeps a client's calls of type `Calls` under a lock.
template <typename Calls>
class CallRecorder {
public:
    // A copy taken under the lock, so a test can read it while clients keep recording.
    Calls calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Each recorder starts with a log of its own; RecordingReporters replaces it with the shared
    // one, which must happen before calls start, since this pointer is read without the lock.
    std::shared_ptr<LifecycleLog> lifecycle = std::make_shared<LifecycleLog>();

protected:
    // The change runs while the mutex is held, so it must not call back into this recorder:
    // std::mutex is not recursive.
    template <typename Change>
    void record(Change&& change) {
        std::lock_guard lock(mutex_);
        change(calls_);
    }
    // A start or stop: recorded, then added to the lifecycle log.
    template <typename Change>
    void recordLifecycle(std::string name, Change&& change) {
        // The call is recorded and its lock released before the name reaches the log, so a test
        // reading both at once may see a call in calls() that is not yet in the log.
        record(std::forward<Change>(change));
        lifecycle->add(std::move(name));
    }

private:
    mutable std::mutex mutex_;
    Calls calls_;
};

struct CrashReportingCalls {
    std::vector<CrashReportingOptions> starts;
    int closes = 0;
    std::vector<Breadcrumb> breadcrumbs;
    std::vector<std::string> messages;
    std::vector<AnyError> errors;
};

class RecordingCrashReporting final : public CrashReportingClient, public CallRecorder<CrashReportingCalls> {
public:
    void start(const CrashReportingOptions& options) override {
        // Runs before anything is recorded, so while onStart blocks, the start is in neither
        // calls().starts nor the lifecycle log.
        if (onStart) onStart();
        recordLifecycle("crash.start", [&](auto& calls) { calls.starts.push_back(options); });
    }
    void close() override {
        recordLifecycle("crash.close", [](auto& calls) { ++calls.closes; });
    }
    void addBreadcrumb(const Breadcrumb& breadcrumb) override {
        record([&](auto& calls) { calls.breadcrumbs.push_back(breadcrumb); });
    }
    void captureMessage(std::string_view message) override {
        record([&](auto& calls) { calls.messages.emplace_back(message); });
    }
    void captureError(const AnyError& error) override {
        record([&](auto& calls) { calls.errors.push_back(error); });
    }

    // Runs at the start of each start call (to hold a start in progress);
    // set before use.
    std::function<void()> onStart;
};

struct ErrorReportingCalls {
    int starts = 0;
    int pauses = 0;
    std::vector<AnyError> reports;
};

class RecordingErrorReporting final : public ErrorReportingClient, public CallRecorder<ErrorReportingCalls> {
public:
    void start() override {
        recordLifecycle("errors.start", [](auto& calls) { ++calls.starts; });
    }
    void pause() override {
        recordLifecycle("errors.pause", [](auto& calls) { ++calls.pauses; });
    }
    void report(const AnyError& error) override {
        record([&](auto& calls) { calls.reports.push_back(error); });
    }
};

struct AnalyticsCalls {
    struct Initialization {
        std::string clientKey;
        AnalyticsUser user;
        AnalyticsOptions options;
    };
    struct Event {
        std::string name;
        std::string value;
        std::optional<AnalyticsMetadata> metadata;

        // Compares metadata as well, so an expected event matches only if its metadata is equal or
        // both are unset.
        friend bool operator==(const Event&, const Event&) = default;
    };
    std::vector<Initialization> initializations;
    int shutdowns = 0;
    std::vector<Event> events;
};

class RecordingAnalytics final : public AnalyticsClient, public CallRecorder<AnalyticsCalls> {
public:
    void initialize(std::string_view clientKey, const AnalyticsUser& user, const AnalyticsOptions& options,
                    std::function<void()> completion) override {
        recordLifecycle("analytics.initialize", [&](auto& calls) {
            calls.initializations.push_back({std::string(clientKey), user, options});
        });
        // The completion runs synchronously, after the initialization is recorded and logged.
        if (completion) completion();
    }
    void shutdown() override {
        recordLifecycle("analytics.shutdown", [](auto& calls) { ++calls.shutdowns; });
    }
    void logEvent(std::string_view name, std::string_view value,
                  const std::optional<AnalyticsMetadata>& metadata) override {
        record([&](auto& calls) { calls.events.push_back({std::string(name), std::string(value), metadata}); });
    }
};

struct RecordingReporters {
    // Points all three clients at the one lifecycle member, dropping the logs they were created
    // with.
    RecordingReporters() { crash->lifecycle = errors->lifecycle = analytics->lifecycle = lifecycle; }

    ExternalReporting reporting(std::string crashEndpoint = "https://key@reports.example.com/1",
                                std::string analyticsKey = "analytics-key") const {
        // Hands out the same client pointers each time, so every ExternalReporting made here
        // records into these three recorders.
        return {std::move(crashEndpoint), std::move(analyticsKey), crash, errors, analytics};
    }

    std::shared_ptr<RecordingCrashReporting> crash = std::make_shared<RecordingCrashReporting>();
    std::shared_ptr<RecordingErrorReporting> errors = std::make_shared<RecordingErrorReporting>();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<LifecycleLog> lifecycle = std::make_shared<LifecycleLog>();
};

}  // namespace tolvane::testing
