/*
 * Tests how a logger from the shared fixture starts, stops and forwards to three recording
 * clients: crash reporting, error reporting and analytics. The fixture helpers read each client's
 * recorded calls. starts() and stops() give one count per client in the order crash, errors,
 * analytics, and nothingForwarded() checks every forwarding list at once. Tests call
 * startExternalLogging and stopExternalLogging, sometimes from several threads or while a client
 * hook holds a start. They then log through each logger method and inspect what the clients
 * recorded. The last test builds the HTTP clients instead and points them at a loopback capture
 * server.
 */
#include "LoggerTestFixture.h"

#include "HTTPReporting.h"
#include "LoopbackCaptureServer.h"

#include "AppFoundation.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>

#include <future>
#include <latch>
#include <thread>

namespace tolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using Event = testing::AnalyticsCalls::Event;

class ExternalLoggingTests : public testing::LoggerTestFixture {
protected:
    // Each client's start and stop counts, crash reporting first.
    std::vector<int> starts() const {
        // Crash reporting keeps each start's options and analytics keeps each initialization, so
        // their counts are vector sizes; error reporting keeps a plain counter.
        return {static_cast<int>(reporters.crash->calls().starts.size()), reporters.errors->calls().starts,
                static_cast<int>(reporters.analytics->calls().initializations.size())};
    }
    std::vector<int> stops() const {
        return {reporters.crash->calls().closes, reporters.errors->calls().pauses,
                reporters.analytics->calls().shutdowns};
    }

    // Calls each logging method once, including both AnyError overloads of error and record with
    // metadata. A test can then check that none of them reaches a client while reporting is off.
    void logEveryRequirement(Logger& logger) {
        logger.trace("t");
        logger.debug("d");
        logger.info("i");
        logger.log("l");
        logger.notice("n");
        logger.error("e");
        logger.error(AnyError(AppError("x")));
        logger.error("m", AnyError(AppError("y")));
        logger.record("event", LogMetadata{{"k", "v"}});
    }
    // True only if no client recorded a breadcrumb, message, error, error report or analytics
    // event; starts and stops are not looked at.
    bool nothingForwarded() const {
        const auto crash = reporters.crash->calls();
        return crash.breadcrumbs.empty() && crash.messages.empty() && crash.errors.empty() &&
               reporters.errors->calls().reports.empty() && reporters.analytics->calls().events.empty();
    }
};

TEST_F(ExternalLoggingTests, StartAndStopEachActOnceAndStartTheClientsAsConfigured) {
    auto logger = makeLogger();
    logger->stopExternalLogging();  // before any start
    EXPECT_EQ(stops(), (std::vector{0, 0, 0}));

    logger->startExternalLogging();
    // A second start while already started must not reach the clients again, so every count stays
    // at one.
    logger->startExternalLogging();
    EXPECT_EQ(starts(), (std::vector{1, 1, 1}));
    // The crash client gets options built from the default crash endpoint in
    // RecordingReporters::reporting, with stack traces and watchdog termination tracking on and
    // default personal data off.
    EXPECT_EQ(reporters.crash->calls().starts[0], (CrashReportingOptions{.endpoint = "https://key@reports.example.com/1",
                                                                         .attachStacktrace = true,
                                                                         .enableWatchdogTerminationTracking = true,
                                                                         .sendDefaultPii = false}));
    const auto initialization = reporters.analytics->calls().initializations[0];
    EXPECT_EQ(initialization.clientKey, "analytics-key");
    // The analytics user is keyed by the logger's device id.
    EXPECT_EQ(initialization.user, AnalyticsUser{logger->deviceId()});
    EXPECT_EQ(initialization.options,
              (AnalyticsOptions{.initializationTimeout = 3.0, .shutdownWhenBackgrounded = true}));

    logger->stopExternalLogging();
    logger->stopExternalLogging();
    EXPECT_EQ(stops(), (std::vector{1, 1, 1}));
    // After a stop, a new start reaches each client again, taking every count to two.
    logger->startExternalLogging();
    EXPECT_EQ(starts(), (std::vector{2, 2, 2}));
}

TEST_F(ExternalLoggingTests, ConcurrentStartsAndConcurrentStopsActOnceEach) {
    auto logger = makeLogger();
    // Runs one member function from eight threads that wait at a latch, so their calls begin
    // together. The jthreads join when the vector is destroyed at the end of the lambda, so the
    // counts are final once race returns.
    auto race = [&](void (DefaultLogger::*call)()) {
        constexpr int callers = 8;
        std::latch ready(callers);
        std::vector<std::jthread> threads;
        for (int i = 0; i < callers; ++i)
            threads.emplace_back([&] {
                ready.arrive_and_wait();
                ((*logger).*call)();
            });
    };
    race(&DefaultLogger::startExternalLogging);
    EXPECT_EQ(starts(), (std::vector{1, 1, 1}));
    race(&DefaultLogger::stopExternalLogging);
    EXPECT_EQ(stops(), (std::vector{1, 1, 1}));
}

TEST_F(ExternalLoggingTests, AStopDuringAStartLeavesEveryClientStoppedAndReportingOff) {
    auto logger = makeLogger();
    std::promise<void> entered, release;
    // The once_flag makes only the first start block. It sits behind a shared_ptr because
    // std::function needs a copyable lambda and a once_flag cannot be copied.
    reporters.crash->onStart = [&, once = std::make_shared<std::once_flag>()] {
        std::call_once(*once, [&] {
            entered.set_value();
            release.get_future().wait();
        });
    };
    std::jthread starter([&] { logger->startExternalLogging(); });
    entered.get_future().wait();
    logger->stopExternalLogging();  // the start under way finishes, then stops
    release.set_value();
    starter.join();

    // Every client ends stopped: no stop ran before its client's start.
    EXPECT_THAT(reporters.lifecycle->calls(), ElementsAre("crash.start", "errors.start", "analytics.initialize",
                                                          "crash.close", "errors.pause", "analytics.shutdown"));
    // After the stop has won, no logging call may reach any client.
    logEveryRequirement(*logger);
    EXPECT_TRUE(nothingForwarded());
}

TEST_F(ExternalLoggingTests, NothingIsForwardedWhileReportingIsOff) {
    auto logger = makeLogger();
    // Logging before any start, and again after a start and a stop, must both stay local.
    logEveryRequirement(*logger);
    logger->startExternalLogging();
    logger->stopExternalLogging();
    logEveryRequirement(*logger);
    EXPECT_TRUE(nothingForwarded());
}

TEST_F(ExternalLoggingTests, ForwardsBreadcrumbsErrorsAndEventsWhateverTheStoredLevel) {
    // The stored level is critical, yet forwarding ignores it: trace, debug, info and notice are
    // never forwarded, while log, error and record always are.
    defaults->set("critical", SettingsKeys::defaultLogLevel);
    auto logger = makeLogger();
    logger->startExternalLogging();
    logger->trace("quiet");
    logger->debug("quiet");
    logger->info("quiet");
    logger->notice("quiet");
    logger->log("bare message");
    logger->error("plain failure");
    const AnyError failure(AppError("boom"));
    logger->error("Context", failure);
    logger->error(failure);
    logger->record("commandInvoked", LogMetadata{{"command", "explain"}});
    logger->record("opened", "3");

    const auto crash = reporters.crash->calls();
    // Only log() becomes a breadcrumb. Its category joins the host app id and the logger name with
    // a colon.
    EXPECT_THAT(crash.breadcrumbs, ElementsAre(Breadcrumb{BreadcrumbLevel::info, "dev.example.host:tolvane",
                                                          "bare message"}));
    // A plain error message reaches crash reporting as a message with an [Error] prefix; the two
    // calls that carry an AnyError reach it as errors.
    EXPECT_THAT(crash.messages, ElementsAre("[Error] plain failure"));
    EXPECT_THAT(crash.errors, ElementsAre(failure, failure));  // the very same error object

    // Error reporting receives all three errors. The plain message is wrapped in an AppError whose
    // description is the message text, and both AnyError calls pass the same error through.
    const auto reports = reporters.errors->calls().reports;
    ASSERT_THAT(reports, SizeIs(3));
    ASSERT_NE(reports[0].as<AppError>(), nullptr);
    EXPECT_EQ(reports[0].localizedDescription(), "plain failure");
    EXPECT_EQ(reports[1], failure);
    EXPECT_EQ(reports[2], failure);

    // A record with metadata gets the value NA; a record with a string value passes it through
    // with no metadata.
    EXPECT_THAT(reporters.analytics->calls().events,
                ElementsAre(Event{"commandInvoked", "NA", AnalyticsMetadata{{"command", "explain"}}},
                            Event{"opened", "3", std::nullopt}));
}

// A sub-logger takes the reporting flag at creation. madeBefore stays off after the start, and
// madeAfter still forwards after the stop, under a category that adds its name to the host app id.
TEST_F(ExternalLoggingTests, SubLoggersKeepTheReportingFlagTheyWereMadeWith) {
    auto logger = makeLogger();
    auto madeBefore = logger->subLogger("before");
    logger->startExternalLogging();
    auto madeAfter = logger->subLogger("after");
    madeBefore->log("from before");
    logger->stopExternalLogging();
    madeAfter->log("from after");

    EXPECT_THAT(reporters.crash->calls().breadcrumbs,
                ElementsAre(Breadcrumb{BreadcrumbLevel::info, "dev.example.host.after:tolvane", "from after"}));
}

TEST_F(ExternalLoggingTests, AConfiguredBuildReportsOverHTTPThroughTheLogger) {
    testing::LoopbackCaptureServer server;
    const auto reporting = ExternalReporting::fromBundle(Bundle::withInfoDictionary({
        {"CrashReportingEndpoint", "http://0123456789abcdef0123456789abcdef@127.0.0.1:" +
                                       std::to_string(server.port()) + "/1234567890123456"},
        {"ErrorReportingEndpoint", server.url("/errors")},
        {"ErrorReportingAPIKey", "error-key"},
        {"AnalyticsEndpoint", server.url("/events")},
        {"AnalyticsClientKey", "client-key"},
    }));
    auto logger = DefaultLogger::create(testing::hostAppId, "tolvane", fileManager, defaults, reporting);
    // The error before the start sends nothing. After the start, the breadcrumb is posted only
    // inside the next crash message, so the four requests are the analytics identify, the crash
    // message, the error report and the event.
    logger->error("before start");
    logger->startExternalLogging();
    logger->log("crumb");
    logger->error("it failed");
    logger->record("opened", "1");
    ASSERT_TRUE(server.waitForRequests(4));

    std::vector<std::string> seen;
    for (const auto& request : server.requests()) {
        const auto body = nlohmann::json::parse(request.body);
        seen.push_back(request.target + " " + body["kind"].get<std::string>());
        // The crash message carries the breadcrumb logged before it.
        if (request.target == "/1234567890123456") {
            EXPECT_EQ(body["breadcrumbs"][0]["message"], "crumb");
        }
        if (request.target == "/events" && body["kind"] == "identify") {
            EXPECT_EQ(body["user"]["key"], logger->deviceId());
        }
    }
    EXPECT_THAT(seen, ElementsAre("/events identify", "/1234567890123456 message", "/errors error", "/events custom"));
}

}  // namespace
}  // namespace tolvane
