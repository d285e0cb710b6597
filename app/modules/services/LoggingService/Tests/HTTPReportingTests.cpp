/*
 * Tests the HTTP reporting layer: parsing of reporting endpoint texts, the crash, error and
 * analytics clients that post JSON through a shared ReportUploader, and the uploader itself. Each
 * client test posts to a loopback capture server and inspects the method, target, headers and JSON
 * body of what arrived. Tests that expect nothing to be sent finish by posting a marker through
 * the same uploader and checking that the marker is the only request. The uploader tests use a
 * refusing server to check failure reporting and a silent server to check what happens when the
 * uploader is destroyed with work pending.
 */
#include "HTTPReporting.h"

#include "LoopbackCaptureServer.h"
#include "TestSupport.h"

#include "AppFoundation.h"
#include "SystemLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>

namespace tolvane {
namespace {

using testing::LoopbackCaptureServer;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using json = nlohmann::json;

// Key written before the @ in crash endpoint texts; the tests expect it moved out of the URL and
// into a header.
const std::string crashKey = "0123456789abcdef0123456789abcdef";

// nlohmann::json::parse throws if the body is not JSON, which fails the test.
json body(const LoopbackCaptureServer::Request& request) { return json::parse(request.body); }

TEST(ReportingEndpointTests, AcceptsHttpsAndLoopbackHttpOnly) {
    const struct {
        std::string text;
        std::optional<ReportingEndpoint> expected;
    } cases[] = {
        {"https://" + crashKey + "@reports.example.com/1234567890123456",
         ReportingEndpoint{"https://reports.example.com/1234567890123456", crashKey}},
        {"https://events.example.com/v1", ReportingEndpoint{"https://events.example.com/v1", ""}},
        {"http://k@127.0.0.1:8080/42", ReportingEndpoint{"http://127.0.0.1:8080/42", "k"}},
        {"http://localhost/x", ReportingEndpoint{"http://localhost/x", ""}},
        // Keys must never cross the network in the clear.
        {"http://k@reports.example.com/42", std::nullopt},
        {"ftp://127.0.0.1/42", std::nullopt},
        {"reports.example.com/42", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming the text names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(reportingEndpoint(c.text), c.expected) << c.text;
}

// Crash reports, error reports and analytics share one uploader, which posts
// in order: a request that arrives after a later one proves the earlier
// call sent nothing.
class HTTPReportingTests : public ::testing::Test {
protected:
    // Loopback http is accepted with a key, so the test server can receive crash reports without
    // TLS.
    std::string crashEndpoint() const {
        return "http://" + crashKey + "@127.0.0.1:" + std::to_string(server.port()) + "/1234567890123456";
    }
    // The key parameter lets a test pass an unusable key. The short version string is expected
    // back as each report's appVersion.
    Bundle errorReportingBundle(std::string key = "error-key") const {
        return Bundle::withInfoDictionary({{"ErrorReportingEndpoint", server.url("/errors")},
                                           {"ErrorReportingAPIKey", std::move(key)},
                                           {"CFBundleShortVersionString", "1.4.2"}});
    }

    LoopbackCaptureServer server;
    // Every client in a test shares this uploader, so their posts keep one order.
    std::shared_ptr<ReportUploader> uploader = std::make_shared<ReportUploader>();
};

TEST_F(HTTPReportingTests, CrashReportsCarryBreadcrumbsAndTheKeyInAHeader) {
    // The second argument becomes the release field of each crash report.
    HTTPCrashReportingClient client(uploader, "1.4.2");
    client.start({.endpoint = crashEndpoint(), .attachStacktrace = true, .sendDefaultPii = false});
    // The 0xFF byte is not valid UTF-8, so the posted breadcrumb must carry a replacement
    // character in its place.
    client.addBreadcrumb({BreadcrumbLevel::info, "app.sub:tolvane", "opened \xFF file"});
    client.captureMessage("[Error] it broke");
    client.captureError(AppError("boom", std::nullopt, "detail"));
    // A breadcrumb is not posted by itself, so the two requests are the message and the error.
    ASSERT_TRUE(server.waitForRequests(2));

    const auto requests = server.requests();
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/1234567890123456");
    EXPECT_EQ(requests[0].headers.at("x-report-key"), crashKey);
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    // The key travels only in x-report-key, with no authorization header.
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);

    const json message = body(requests[0]);
    EXPECT_EQ(message["kind"], "message");
    EXPECT_EQ(message["message"], "[Error] it broke");
    EXPECT_EQ(message["release"], "1.4.2");
    ASSERT_THAT(message["breadcrumbs"], SizeIs(1));
    EXPECT_EQ(message["breadcrumbs"][0]["category"], "app.sub:tolvane");
    EXPECT_EQ(message["breadcrumbs"][0]["message"], "opened \xEF\xBF\xBD file");
    EXPECT_EQ(message["breadcrumbs"][0]["level"], "info");
    // A message carries a stacktrace because attachStacktrace is on; the error below carries none.
    EXPECT_FALSE(message["stacktrace"].empty());
    EXPECT_FALSE(message.contains("serverName"));  // no personal data

    const json error = body(requests[1]);
    EXPECT_EQ(error["kind"], "error");
    // The type field holds the error's namespace-qualified type name.
    EXPECT_EQ(error["error"]["type"], "tolvane::AppError");
    EXPECT_EQ(error["error"]["description"], "boom");
    EXPECT_EQ(error["error"]["debugDescription"], "detail");
    EXPECT_FALSE(error.contains("stacktrace"));
}

// Breadcrumbs, messages and reports made after close or pause must send nothing, and a breadcrumb
// added while closed must not be kept for later.
TEST_F(HTTPReportingTests, ClosedOrPausedClientsSendNothing) {
    HTTPCrashReportingClient crash(uploader, "");
    HTTPErrorReportingClient errors(uploader, errorReportingBundle());
    crash.start({.endpoint = crashEndpoint()});
    errors.start();
    crash.close();
    errors.pause();
    crash.addBreadcrumb({BreadcrumbLevel::info, "c", "dropped"});
    crash.captureMessage("after close");
    errors.report(AppError("after pause"));

    // Restarting and sending a marker proves the earlier calls sent nothing, because the uploader
    // posts in order.
    crash.start({.endpoint = crashEndpoint()});
    crash.captureMessage("marker");
    ASSERT_TRUE(server.waitForRequests(1));
    const auto requests = server.requests();
    ASSERT_THAT(requests, SizeIs(1));
    EXPECT_EQ(body(requests[0])["message"], "marker");
    // The breadcrumb dropped while closed is not attached to the marker.
    EXPECT_TRUE(body(requests[0])["breadcrumbs"].empty());
}

TEST_F(HTTPReportingTests, ErrorReportsUseTheKeyFromTheBundle) {
    HTTPErrorReportingClient errors(uploader, errorReportingBundle());
    // A report made before start is dropped, so the first request must be the one made after it.
    errors.report(AppError("before start"));
    errors.start();
    errors.report(AppError("it failed"));
    ASSERT_TRUE(server.waitForRequests(1));
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.target, "/errors");
    EXPECT_EQ(request.headers.at("x-report-key"), "error-key");
    const json report = body(request);
    EXPECT_EQ(report["error"]["description"], "it failed");
    // appVersion comes from the bundle's short version string.
    EXPECT_EQ(report["appVersion"], "1.4.2");
}

TEST_F(HTTPReportingTests, UnusableConfigurationLeavesClientsInert) {
    // A key that could split the header line, a remote http endpoint, and no
    // configuration at all.
    HTTPErrorReportingClient splitKey(uploader, errorReportingBundle("key\r\nX-Other: 1"));
    HTTPCrashReportingClient plainHttp(uploader, "");
    // An empty info dictionary: every client, endpoint and key this returns must send nothing.
    auto unconfigured = ExternalReporting::fromBundle(Bundle::withInfoDictionary({}));
    splitKey.start();
    splitKey.report(AppError("no"));
    plainHttp.start({.endpoint = "http://" + crashKey + "@reports.example.com/1"});
    plainHttp.captureMessage("no");
    unconfigured.crashReporting->start({.endpoint = unconfigured.crashReportingEndpoint});
    unconfigured.crashReporting->captureMessage("no");
    unconfigured.errorReporting->start();
    unconfigured.errorReporting->report(AppError("no"));
    std::promise<void> initialized;
    // The completion must still run, or the get below would block forever.
    unconfigured.analytics->initialize(unconfigured.analyticsClientKey, {"device"}, {}, [&] { initialized.set_value(); });
    unconfigured.analytics->logEvent("event", "NA", std::nullopt);
    initialized.get_future().get();  // an inert client still completes initialisation

    // A new client on the shared uploader posts after all the calls above, so it must be the only
    // request.
    HTTPErrorReportingClient marker(uploader, errorReportingBundle());
    marker.start();
    marker.report(AppError("marker"));
    ASSERT_TRUE(server.waitForRequests(1));
    const auto requests = server.requests();
    ASSERT_THAT(requests, SizeIs(1));
    EXPECT_EQ(body(requests[0])["error"]["description"], "marker");
}

TEST_F(HTTPReportingTests, AnalyticsIdentifiesTheUserThenSendsEvents) {
    HTTPAnalyticsClient analytics(uploader, server.url("/events"));
    std::promise<void> initialized;
    // The identify request is posted first with the client key in x-report-key. Each event after
    // it carries the same user.
    analytics.initialize("client-key", {"DEVICE-ID"}, {.initializationTimeout = 3.0},
                         [&] { initialized.set_value(); });
    analytics.logEvent("commandInvoked", "NA", AnalyticsMetadata{{"command", "explain"}, {"source", "menu"}});
    analytics.logEvent("plain", "7", std::nullopt);
    initialized.get_future().get();
    analytics.shutdown();
    // An event after shutdown must not be posted.
    analytics.logEvent("afterShutdown", "NA", std::nullopt);
    ASSERT_TRUE(server.waitForRequests(3));

    const auto requests = server.requests();
    EXPECT_EQ(requests[0].headers.at("x-report-key"), "client-key");
    EXPECT_EQ(body(requests[0])["kind"], "identify");
    EXPECT_EQ(body(requests[0])["user"]["key"], "DEVICE-ID");
    const json event = body(requests[1]);
    EXPECT_EQ(event["kind"], "custom");
    EXPECT_EQ(event["key"], "commandInvoked");
    EXPECT_EQ(event["value"], "NA");
    EXPECT_EQ(event["user"]["key"], "DEVICE-ID");
    EXPECT_EQ(event["metadata"], (json{{"command", "explain"}, {"source", "menu"}}));
    // An event logged without metadata has no metadata field at all.
    EXPECT_FALSE(body(requests[2]).contains("metadata"));

    HTTPErrorReportingClient marker(uploader, errorReportingBundle());
    marker.start();
    marker.report(AppError("marker"));
    // The marker arriving fourth proves the event after shutdown sent nothing.
    ASSERT_TRUE(server.waitForRequests(4));
    EXPECT_THAT(server.requests(), SizeIs(4));
}

// Two posts to a server answering 503 both complete with false. Only one message goes to the
// ExternalReporting log category, naming the host and the status.
TEST(ReportUploaderTests, FailuresReachTheCompletionAndAreLoggedOnce) {
    ScopedLogCapture capture;
    LoopbackCaptureServer refusing(503);
    ReportUploader uploader;
    std::promise<bool> first, second;
    uploader.post({.url = refusing.url("/a"), .body = "{}", .completion = [&](bool ok) { first.set_value(ok); }});
    uploader.post({.url = refusing.url("/b"), .body = "{}", .completion = [&](bool ok) { second.set_value(ok); }});
    EXPECT_FALSE(first.get_future().get());
    EXPECT_FALSE(second.get_future().get());

    const auto texts = capture.texts("ExternalReporting");
    ASSERT_THAT(texts, SizeIs(1));
    EXPECT_THAT(texts[0], HasSubstr("Could not deliver a report to 127.0.0.1"));
    EXPECT_THAT(texts[0], HasSubstr("503"));
}

// Destroying the uploader must abort the stuck transfer and fail every pending completion.
TEST(ReportUploaderTests, GoingAwayAbortsTheTransferUnderWayAndDropsTheRest) {
    LoopbackCaptureServer silent(200, /*silent=*/true);
    // Atomic because completions may run on a thread other than this test's.
    std::atomic<int> undelivered = 0;
    {
        // Room for one waiting upload: the third is dropped at once.
        ReportUploader uploader(1);
        auto count = [&](bool delivered) { undelivered += delivered ? 0 : 1; };
        // The 30-minute time-out means any earlier finish of this transfer comes from the abort.
        uploader.post({.url = silent.url("/a"), .body = "{}", .timeout = std::chrono::minutes(30), .completion = count});
        // Waiting makes /a the transfer under way, so /b fills the single waiting slot and /c
        // overflows it.
        ASSERT_TRUE(silent.waitForRequests(1));
        uploader.post({.url = silent.url("/b"), .body = "{}", .completion = count});
        uploader.post({.url = silent.url("/c"), .body = "{}", .completion = count});
        // Only /c has failed so far, and its completion ran before post returned.
        EXPECT_EQ(undelivered, 1);
    }  // with a silent server, only an aborted transfer lets this return before the 30-minute time-out
    // Leaving the scope destroyed the uploader: /a failed by abort and /b was dropped.
    EXPECT_EQ(undelivered, 3);
}

}  // namespace
}  // namespace tolvane
