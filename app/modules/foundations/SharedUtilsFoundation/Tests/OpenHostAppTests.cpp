/*
 * Tests of openHostApp, mostly against a fake workspace that records location requests and
 * background opens, with the main bundle and the log capture replaced for each test; one test uses
 * the system workspace to start a real test application and find it running.
 */
#include "SharedUtilsFoundation.h"

#include "Bundles.h"
#include "LoggingServiceInterface.h"
#include "SystemLog.h"
#include "TestApplications.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// The error the handler makes, so tests can catch it by type and read its message back.
class HostAppError final : public Error {
public:
    explicit HostAppError(std::string message) : message_(std::move(message)) {}
    std::string localizedDescription() const override { return message_; }

private:
    std::string message_;
};

const OpenHostApp::ErrorHandler makeError = [](const std::string& message) { return HostAppError(message); };

// Runs openHostApp and gives the message of the error it threw, or none.
std::optional<std::string> thrownMessage(WorkspaceI& workspace) {
    try {
        OpenHostApp::openHostApp(makeError, workspace);
        return std::nullopt;
    } catch (const HostAppError& error) {
        return error.localizedDescription();
    }
}

// The fixture's bundle names "dev.example.host" as the host; the bundle and log capture are
// members, so each test gets fresh ones.
class OpenHostAppTest : public ::testing::Test {
protected:
    std::vector<std::string> logLines() const { return capture.texts(defaultLogger()->category()); }

    ScopedLogCapture capture;
    ScopedMainBundle mainBundle{Bundle::withInfoDictionary({{"HOST_APP_BUNDLE_IDENTIFIER", "dev.example.host"}})};
    FakeWorkspace workspace;
};

TEST(LaunchHostAppSwitch, IsTheUserDefaultsKey) {
    EXPECT_EQ(launchHostAppWhenXcodeDidActivate, "launchHostAppWhenXcodeDidActivate");
}

TEST(OpenHostAppIdentifier, MissingOrNotTextFailsBeforeAskingTheWorkspace) {
    const std::string message = "Could not read `HOST_APP_BUNDLE_IDENTIFIER` from the plist.";
    // Values that are not strings fail just like an absent key, with the same message.
    struct Case {
        const char* name;
        std::optional<PropertyListValue> value;  // none: the key is absent
    } cases[] = {{"absent", std::nullopt}, {"number", PropertyListValue(42)}, {"boolean", PropertyListValue(true)},
                 {"dictionary", PropertyListValue(InfoDictionary{})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfoDictionary info{{"CFBundleIdentifier", "dev.example.extension"}};
        if (c.value) info.emplace("HOST_APP_BUNDLE_IDENTIFIER", *c.value);
        ScopedMainBundle mainBundle(Bundle::withInfoDictionary(info));
        ScopedLogCapture capture;
        FakeWorkspace workspace;
        // The workspace could answer for another identifier; its empty request and open lists
        // prove the failure comes before any workspace use.
        workspace.setRunningApplications({{7, "dev.quorin.tolvane", std::nullopt, "/bin/host"}});
        workspace.setApplicationLocation("dev.quorin.tolvane", "/Apps/tolvane.app");

        EXPECT_EQ(thrownMessage(workspace), message);
        // Exactly one log line is expected, the message at error level.
        EXPECT_EQ(capture.texts(defaultLogger()->category()), std::vector<std::string>{"[Error] " + message});
        EXPECT_TRUE(workspace.locationRequests().empty());
        EXPECT_TRUE(workspace.openedInBackground().empty());
    }
}

// No scoped main bundle is set, so this test expects the test program's own main bundle to lack
// the key.
TEST(OpenHostAppIdentifier, AProgramOutsideABundleHasNone) {
    ScopedLogCapture capture;
    FakeWorkspace workspace;
    EXPECT_EQ(thrownMessage(workspace), "Could not read `HOST_APP_BUNDLE_IDENTIFIER` from the plist.");
}

// The entry without an identifier and the differently-cased one do not match; the two exact
// matches lead to one skip log line and no location request.
TEST_F(OpenHostAppTest, AlreadyRunningHostIsLeftAloneAndOnlyExactIdentifiersMatch) {
    workspace.setRunningApplications({
        {10, std::nullopt, std::nullopt, "/usr/bin/bash"},
        {11, "dev.example.HOST", "/Apps/Other.app", "/Apps/Other.app/Contents/MacOS/Other"},
        {12, "dev.example.host", "/Apps/Host.app", "/Apps/Host.app/Contents/MacOS/Host"},
        {13, "dev.example.host", "/Apps/Host.app", "/Apps/Host.app/Contents/MacOS/Host"},
    });
    workspace.setApplicationLocation("dev.example.host", "/Apps/Host.app");

    EXPECT_EQ(thrownMessage(workspace), std::nullopt);
    EXPECT_EQ(logLines(), std::vector<std::string>{"[Log] Host app is already running, skipping launch"});
    EXPECT_TRUE(workspace.locationRequests().empty());
    EXPECT_TRUE(workspace.openedInBackground().empty());
}

// A longer identifier with the host's as prefix does not count as running, and the only known
// location is under a differently-cased identifier, so the exact lookup fails.
TEST_F(OpenHostAppTest, HostNotInstalledFails) {
    // Look-alikes in the running list are not the host.
    workspace.setRunningApplications({{10, std::nullopt, std::nullopt, "/usr/bin/bash"},
                                      {11, "dev.example.host.helper", std::nullopt, "/bin/helper"}});
    workspace.setApplicationLocation("dev.example.HOST", "/Apps/Other.app");

    EXPECT_EQ(thrownMessage(workspace), "tolvane could not be located in the Applications folder.");
    EXPECT_EQ(logLines(), std::vector<std::string>{"[Error] tolvane could not be located in the Applications folder."});
    // The lookup is asked with the exact identifier from the bundle.
    EXPECT_EQ(workspace.locationRequests(), std::vector<std::string>{"dev.example.host"});
    EXPECT_TRUE(workspace.openedInBackground().empty());
}

// Success logs one info line and opens the located path once in the background.
TEST_F(OpenHostAppTest, InstalledHostIsOpenedInTheBackground) {
    workspace.setRunningApplications({{10, std::nullopt, std::nullopt, "/usr/bin/bash"}});
    workspace.setApplicationLocation("dev.example.host", "/Apps/Host.app");

    EXPECT_EQ(thrownMessage(workspace), std::nullopt);
    EXPECT_EQ(logLines(), std::vector<std::string>{"[Info] Opening tolvane"});
    EXPECT_EQ(workspace.openedInBackground(), std::vector<fs::path>{"/Apps/Host.app"});
}

TEST(OpenHostAppForReal, StartsTheInstalledHostOnceAndThenFindsItRunning) {
    // An identifier of this test run alone, so no other process matches it.
    const std::string hostId = "dev.example.kivtest.host" + std::to_string(::getpid());
    testing::TemporaryFolder applications;
    fs::path bundle = testing::installTestApplication(applications.path(), "Host", hostId);
    ScopedMainBundle mainBundle(Bundle::withInfoDictionary({{"HOST_APP_BUNDLE_IDENTIFIER", hostId}}));
    ScopedLogCapture capture;
    // The system workspace searches only the temporary folder for applications.
    SystemWorkspace workspace({applications.path()});

    EXPECT_EQ(thrownMessage(workspace), std::nullopt);
    // The first call returns without waiting, so the test waits for the launch before the second
    // call must find the host running.
    auto launch = testing::awaitTestApplicationLaunch(bundle);
    ASSERT_TRUE(launch);
    EXPECT_EQ(thrownMessage(workspace), std::nullopt);

    EXPECT_EQ(capture.texts(defaultLogger()->category()),
              (std::vector<std::string>{"[Info] Opening tolvane", "[Log] Host app is already running, skipping launch"}));
    // Kills and reaps the launched application so no process outlives the test.
    EXPECT_TRUE(testing::killAndAwaitReaping(launch->processIdentifier));
}

}  // namespace
}  // namespace tolvane
