#pragma once
// The three outside services the default logger reports to while the user
// allows anonymous analytics, seen as interfaces:
//   - `CrashReportingClient`: breadcrumbs, captured messages and errors;
//   - `ErrorReportingClient`: reported errors; can be paused;
//   - `AnalyticsClient`: usage events for one anonymous user.
// The logger decides what to call and when; each client decides what it
// sends. `ExternalReporting::fromBundle` gives the production clients (JSON
// over HTTP, see HTTPReporting.h) with the build's configuration.
//
// Implementations are safe to call from any thread, never block the caller
// on the network, never throw, and never log through the process-wide
// logger (whose errors they receive).
#include "Bundles.h"
#include "Errors.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

struct CrashReportingOptions {
    // "https://<public key>@<host>/<project>"; empty when none is configured.
    std::string endpoint;
    bool attachStacktrace = false;  // to captured messages
    bool enableWatchdogTerminationTracking = false;
    bool sendDefaultPii = false;

    friend bool operator==(const CrashReportingOptions&, const CrashReportingOptions&) = default;
};

enum class BreadcrumbLevel { debug, info, warning, error, fatal };

struct Breadcrumb {
    BreadcrumbLevel level = BreadcrumbLevel::info;
    std::string category;
    std::string message;

    friend bool operator==(const Breadcrumb&, const Breadcrumb&) = default;
};

class CrashReportingClient {
public:
    virtual ~CrashReportingClient() = default;
    virtual void start(const CrashReportingOptions& options) = 0;
    virtual void close() = 0;
    // Kept and sent along with the following captures.
    virtual void addBreadcrumb(const Breadcrumb& breadcrumb) = 0;
    virtual void captureMessage(std::string_view message) = 0;
    virtual void captureError(const AnyError& error) = 0;
};

class ErrorReportingClient {
public:
    virtual ~ErrorReportingClient() = default;
    // Reads the client's own configuration (its key) from its bundle.
    virtual void start() = 0;
    // Stops reporting until the next `start`.
    virtual void pause() = 0;
    virtual void report(const AnyError& error) = 0;
};

// The user the analytics client reports for: the installation's anonymous
// device identifier and no other attribute.
struct AnalyticsUser {
    std::string key;

    friend bool operator==(const AnalyticsUser&, const AnalyticsUser&) = default;
};

struct AnalyticsOptions {
    // How long initialisation may wait for the service, in seconds.
    double initializationTimeout = 0;
    // A desktop program has no background state to move to; kept so the
    // options say what the caller asked for.
    bool shutdownWhenBackgrounded = false;

    friend bool operator==(const AnalyticsOptions&, const AnalyticsOptions&) = default;
};

using AnalyticsMetadata = std::map<std::string, std::string>;

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    // `completion` runs once initialisation has ended, on any thread.
    virtual void initialize(std::string_view clientKey, const AnalyticsUser& user, const AnalyticsOptions& options,
                            std::function<void()> completion) = 0;
    virtual void shutdown() = 0;
    virtual void logEvent(std::string_view name, std::string_view value,
                          const std::optional<AnalyticsMetadata>& metadata) = 0;
};

// Info.plist keys of the build's reporting configuration (CMake cache
// variables of the same meaning write them; all empty by default, which
// leaves every client inert).
struct ReportingInfoKeys {
    static constexpr std::string_view crashReportingEndpoint = "CrashReportingEndpoint";
    static constexpr std::string_view errorReportingEndpoint = "ErrorReportingEndpoint";
    static constexpr std::string_view errorReportingAPIKey = "ErrorReportingAPIKey";
    static constexpr std::string_view analyticsEndpoint = "AnalyticsEndpoint";
    static constexpr std::string_view analyticsClientKey = "AnalyticsClientKey";
};

// What the logger hands the clients when it starts them, and the clients.
struct ExternalReporting {
    std::string crashReportingEndpoint;
    std::string analyticsClientKey;
    std::shared_ptr<CrashReportingClient> crashReporting;
    std::shared_ptr<ErrorReportingClient> errorReporting;
    std::shared_ptr<AnalyticsClient> analytics;

    // The configuration in the bundle's Info.plist and the HTTP clients,
    // which share one background upload queue.
    static ExternalReporting fromBundle(const Bundle& bundle);
};

}  // namespace tolvane
