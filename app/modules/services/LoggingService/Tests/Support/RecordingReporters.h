/*
 * Test doubles for the three reporting interfaces. Each stores every call in a Calls struct under
 * its own mutex and hands out copies through calls(). Starts and stops also append a fixed name to
 * a LifecycleLog held by shared_ptr. RecordingReporters points all three clients at one log, so a
 * single list shows lifecycle order across clients. Breadcrumbs, messages, errors, reports and
 * events are recorded but not logged there. reporting() packs the clients and two configuration
 * strings into an ExternalReporting for the logger under test.
 */
#pragma once
// Reporting clients that record every call, for the forwarding tests. Each
// may be given a hook that runs at the start of its start call (to hold a
// start in progress). Safe to call from any thread.
#include "ExternalReporting.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane::testing {

// The starts and stops of all clients in the order they happened.
class LifecycleLog {
public:
    // The mutex lets clients on different threads append to one shared log.
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // Returns a copy, so the caller reads a snapshot without holding the lock.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class RecordingCrashReporting final : public CrashReportingClient {
public:
    struct Calls {
        std::vector<CrashReportingOptions> starts;
        int closes = 0;
        std::vector<Breadcrumb> breadcrumbs;
        std::vector<std::string> messages;
        std::vector<AnyError> errors;
    };

    // The hook runs before anything is recorded and without the mutex, so a blocked start leaves
    // calls() and other methods usable. The lifecycle entry is added after the record lock is
    // released.
    void start(const CrashReportingOptions& options) override {
        if (onStart) onStart();
        record([&](Calls& calls) { calls.starts.push_back(options); });
        lifecycle->add("crash.start");
    }
    void close() override {
        record([](Calls& calls) { ++calls.closes; });
        lifecycle->add("crash.close");
    }
    void addBreadcrumb(const Breadcrumb& breadcrumb) override {
        record([&](Calls& calls) { calls.breadcrumbs.push_back(breadcrumb); });
    }
    void captureMessage(std::string_view message) override {
        record([&](Calls& calls) { calls.messages.emplace_back(message); });
    }
    void captureError(const AnyError& error) override {
        record([&](Calls& calls) { calls.errors.push_back(error); });
    }

    Calls calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::function<void()> onStart;  // set before use
    // RecordingReporters replaces this with its shared log; a client made on its own keeps a
    // private one.
    std::shared_ptr<LifecycleLog> lifecycle = std::make_shared<LifecycleLog>();

private:
    // Applies one change to calls_ under the mutex, so each recording method is a single locked
    // step.
    template <typename F>
    void record(F&& change) {
        std::lock_guard lock(mutex_);
        change(calls_);
    }
    mutable std::mutex mutex_;
    Calls calls_;
};

class RecordingErrorReporting final : public ErrorReportingClient {
public:
    struct Calls {
        int starts = 0;
        int pauses = 0;
        std::vector<AnyError> reports;
    };

    // The count is raised under this client's lock and the lifecycle entry is added after release,
    // so the two locks are never held together.
    void start() override {
        {
            std::lock_guard lock(mutex_);
            ++calls_.starts;
        }
        lifecycle->add("errors.start");
    }
    void pause() override {
        {
            std::lock_guard lock(mutex_);
            ++calls_.pauses;
        }
        lifecycle->add("errors.pause");
    }
    void report(const AnyError& error) override {
        std::lock_guard lock(mutex_);
        calls_.reports.push_back(error);
    }

    Calls calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::shared_ptr<LifecycleLog> lifecycle = std::make_shared<LifecycleLog>();

private:
    mutable std::mutex mutex_;
    Calls calls_;
};

class RecordingAnalytics final : public AnalyticsClient {
public:
    struct Initialization {
        std::string clientKey;
        AnalyticsUser user;
        AnalyticsOptions options;
    };
    struct Event {
        std::string name;
        std::string value;
        std::optional<AnalyticsMetadata> metadata;

        // Defaulted equality lets tests compare recorded events with ElementsAre.
        friend bool operator==(const Event&, const Event&) = default;
    };
    struct Calls {
        std::vector<Initialization> initializations;
        int shutdowns = 0;
        std::vector<Event> events;
    };

    // Records the call, then runs the completion at once on the caller's thread, so a caller never
    // waits for initialization.
    void initialize(std::string_view clientKey, const AnalyticsUser& user, const AnalyticsOptions& options,
                    std::function<void()> completion) override {
        {
            std::lock_guard lock(mutex_);
            calls_.initializations.push_back({std::string(clientKey), user, options});
        }
        lifecycle->add("analytics.initialize");
        // An empty completion is allowed and skipped.
        if (completion) completion();
    }
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            ++calls_.shutdowns;
        }
        lifecycle->add("analytics.shutdown");
    }
    void logEvent(std::string_view name, std::string_view value,
                  const std::optional<AnalyticsMetadata>& metadata) override {
        std::lock_guard lock(mutex_);
        calls_.events.push_back({std::string(name), std::string(value), metadata});
    }

    Calls calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::shared_ptr<LifecycleLog> lifecycle = std::make_shared<LifecycleLog>();

private:
    mutable std::mutex mutex_;
    Calls calls_;
};

struct RecordingReporters {
    // Members are initialized before this body runs, so lifecycle already exists. Each client's
    // own log is dropped in favour of the shared one.
    RecordingReporters() { crash->lifecycle = errors->lifecycle = analytics->lifecycle = lifecycle; }

    std::shared_ptr<RecordingCrashReporting> crash = std::make_shared<RecordingCrashReporting>();
    std::shared_ptr<RecordingErrorReporting> errors = std::make_shared<RecordingErrorReporting>();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<LifecycleLog> lifecycle = std::make_shared<LifecycleLog>();

    // The defaults are the crash endpoint and analytics key that the logger tests expect in the
    // clients' start and initialize calls.
    ExternalReporting reporting(std::string crashEndpoint = "https://key@reports.example.com/1",
                                std::string analyticsKey = "analytics-key") const {
        // Fields in ExternalReporting's order: crash endpoint, analytics key, then the crash,
        // error and analytics clients.
        return {std::move(crashEndpoint), std::move(analyticsKey), crash, errors, analytics};
    }
};

}  // namespace tolvane::testing
