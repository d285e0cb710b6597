// The activity monitor with a fake workspace and fake activation: when it
// starts the host app, and what it logs.
#include "AppLauncher.h"

#include "SharedUtilsFoundation.h"
#include "SystemLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// The identifier the main bundle names as the host app; the fake workspace maps it to a location.
const std::string hostAppId = "dev.quorin.tolvane";

// A running application with the given process id and identifier; the remaining two fields are the
// same for every test.
RunningApplication application(pid_t pid, std::string identifier) {
    return {pid, std::move(identifier), std::nullopt, "/opt/app"};
}

// Fixture with a temporary home, a main bundle naming the host app, captured log output, a fake
// workspace and a fake activation; members are built in declaration order, so the home, bundle and
// capture exist before the defaults suite is opened.
class XcodeActivityMonitorTest : public ::testing::Test {
protected:
    // Binds the main queue to the test thread, so that pump() in post runs the queued work here.
    XcodeActivityMonitorTest() {
        workspace_.setApplicationLocation(hostAppId, "/Apps/tolvane.app");
        MainQueue::main().bindToCurrentThread();
    }

    // Sets the frontmost application before starting, since the monitor reads its initial state at
    // start, then clears the start-up lines so takeLines sees only what follows.
    std::shared_ptr<XcodeActivityMonitor> startMonitor(std::optional<RunningApplication> frontmost = std::nullopt) {
        activation_->setFrontmostApplication(std::move(frontmost));
        auto monitor = XcodeActivityMonitor::create(userDefaults_, activation_, workspace_);
        monitor->startMonitoring();
        capture_.sink().clear();
        return monitor;
    }

    // Posts through the fake activation's notification center, then pumps the main queue so work
    // dispatched there has run before the test checks results.
    void post(WorkspaceNotification::Name name, std::optional<RunningApplication> app) {
        activation_->notificationCenter().post({name, std::move(app)});
        MainQueue::main().pump();
    }
    void activate(std::optional<RunningApplication> app) {
        post(WorkspaceNotification::Name::didActivateApplication, std::move(app));
    }
    void deactivate(std::optional<RunningApplication> app) {
        post(WorkspaceNotification::Name::didDeactivateApplication, std::move(app));
    }
    // The lines logged since the monitor started, then forgotten.
    std::vector<std::string> takeLines() {
        // Only texts of the "tolvane" category; clearing the sink makes each call return just the
        // lines logged since the previous call.
        auto texts = capture_.texts("tolvane");
        capture_.sink().clear();
        return texts;
    }

    testing::TemporaryHome home_;
    // The main bundle of the fixture names the host app under HOST_APP_BUNDLE_IDENTIFIER.
    ScopedMainBundle main_{Bundle::withInfoDictionary({{"HOST_APP_BUNDLE_IDENTIFIER", PropertyListValue(hostAppId)}})};
    ScopedLogCapture capture_;
    FakeWorkspace workspace_;
    std::shared_ptr<FakeApplicationActivation> activation_ = std::make_shared<FakeApplicationActivation>();
    std::shared_ptr<UserDefaultsI> userDefaults_ = PlatformUserDefaults::suite("dev.quorin.tolvane.appLauncher");
    const RunningApplication xcode_ = application(100, "com.apple.dt.Xcode");
    const RunningApplication other_ = application(200, "dev.example.other");
};

// Three starting fronts: none, another app and Xcode. Only Xcode makes the initial state true, and
// each start logs the same three lines carrying that state.
TEST_F(XcodeActivityMonitorTest, StartsFromTheFrontmostApplication) {
    for (auto [frontmost, line] : {std::pair{std::optional<RunningApplication>(), "false"},
                                   std::pair{std::optional(application(1, "dev.example.other")), "false"},
                                   std::pair{std::optional(application(2, "com.apple.dt.Xcode")), "true"}}) {
        // Cleared per case because each iteration starts a new monitor that logs its own start-up
        // lines.
        capture_.sink().clear();
        activation_->setFrontmostApplication(frontmost);
        auto monitor = XcodeActivityMonitor::create(userDefaults_, activation_, workspace_);
        monitor->startMonitoring();
        EXPECT_EQ(monitor->isXcodeActive(), std::string_view(line) == "true");
        EXPECT_EQ(capture_.texts("tolvane"), (std::vector<std::string>{"[Log] Starting Xcode activity monitoring",
                                                                      std::string("[Log] Initial Xcode active state: ") + line,
                                                                      "[Log] Xcode activity monitoring started"}));
    }
}

// Only a change from inactive to active opens the host app. A second activate while active just
// logs, and after a deactivation the next activate opens it again.
TEST_F(XcodeActivityMonitorTest, StartsTheHostAppOnEveryTransitionToActive) {
    auto monitor = startMonitor();
    activate(xcode_);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"[Log] Xcode became active",
                                                     "[Log] Xcode transitioned from inactive to active",
                                                     "[Info] Opening tolvane"}));
    activate(xcode_);
    EXPECT_EQ(takeLines(), std::vector<std::string>{"[Log] Xcode became active"});
    deactivate(xcode_);
    EXPECT_EQ(takeLines(), std::vector<std::string>{"[Log] Xcode became inactive"});
    EXPECT_FALSE(monitor->isXcodeActive());
    activate(xcode_);
    // Two paths: one from the first activation and one after the deactivation; the repeated
    // activate added none.
    EXPECT_EQ(workspace_.openedInBackground(),
              (std::vector<std::filesystem::path>{"/Apps/tolvane.app", "/Apps/tolvane.app"}));
    EXPECT_TRUE(monitor->isXcodeActive());
}

// With Xcode frontmost at start the monitor already counts it active, so the first activation is
// not a transition and nothing opens.
TEST_F(XcodeActivityMonitorTest, XcodeInFrontAtStartIsNotATransition) {
    auto monitor = startMonitor(xcode_);
    activate(xcode_);
    EXPECT_EQ(takeLines(), std::vector<std::string>{"[Log] Xcode became active"});
    EXPECT_TRUE(workspace_.openedInBackground().empty());
}

// An absent setting counts as enabled; only a stored false skips the launch.
TEST_F(XcodeActivityMonitorTest, FollowsTheLaunchSwitch) {
    struct Case {
        const char* name;
        std::optional<PropertyListValue> stored;
        bool opens;
    } cases[] = {
        {"absent", std::nullopt, true},
        {"true", PropertyListValue(true), true},
        {"false", PropertyListValue(false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Storing nullopt clears the value, so the absent case has none whatever an earlier case
        // stored.
        userDefaults_->set(c.stored, launchHostAppWhenXcodeDidActivate);
        // A fresh workspace per case, so each openedInBackground count covers this case's single
        // activation.
        FakeWorkspace workspace;
        workspace.setApplicationLocation(hostAppId, "/Apps/tolvane.app");
        auto monitor = XcodeActivityMonitor::create(userDefaults_, activation_, workspace);
        monitor->startMonitoring();
        capture_.sink().clear();
        activate(xcode_);
        EXPECT_EQ(workspace.openedInBackground().size(), c.opens ? 1u : 0u);
        // back() is the last line logged for the activation, the one that tells whether it
        // launched or skipped.
        EXPECT_EQ(takeLines().back(),
                  c.opens ? "[Info] Opening tolvane" : "[Log] Skipping launching the host app as the setting is disabled");
    }
}

// A host app among the workspace's running applications is only logged; nothing is opened.
TEST_F(XcodeActivityMonitorTest, AHostAppThatRunsIsOnlyLogged) {
    workspace_.setRunningApplications({application(300, hostAppId)});
    auto monitor = startMonitor();
    activate(xcode_);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"[Log] Xcode became active",
                                                     "[Log] Xcode transitioned from inactive to active",
                                                     "[Log] Host app is already running, skipping launch"}));
    EXPECT_TRUE(workspace_.openedInBackground().empty());
}

// A workspace with no location for the host app: the failure is logged twice, and after
// deactivating and activating again the location is asked for a second time.
TEST_F(XcodeActivityMonitorTest, LogsAFailedStartAndTriesAgainNextTime) {
    FakeWorkspace nowhere;
    auto monitor = XcodeActivityMonitor::create(userDefaults_, activation_, nowhere);
    monitor->startMonitoring();
    capture_.sink().clear();
    activate(xcode_);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{
                               "[Log] Xcode became active",
                               "[Log] Xcode transitioned from inactive to active",
                               "[Error] tolvane could not be located in the Applications folder.",
                               "[Error] Failed to launch the host app: tolvane could not be located in the "
                               "Applications folder.",
                           }));
    // The failed launch does not undo the recorded active state.
    EXPECT_TRUE(monitor->isXcodeActive());
    deactivate(xcode_);
    activate(xcode_);
    EXPECT_EQ(nowhere.locationRequests().size(), 2u);
}

// Other applications, notifications without an application and an empty identifier are all ignored
// without a log line.
TEST_F(XcodeActivityMonitorTest, IgnoresOtherApplicationsAndNotificationsWithoutOne) {
    auto monitor = startMonitor();
    activate(other_);
    deactivate(other_);
    activate(std::nullopt);
    deactivate(std::nullopt);
    activate(application(5, ""));
    EXPECT_TRUE(takeLines().empty());
    // Xcode's deactivation is logged even while it is recorded inactive.
    deactivate(xcode_);
    EXPECT_EQ(takeLines(), std::vector<std::string>{"[Log] Xcode became inactive"});
    EXPECT_TRUE(workspace_.openedInBackground().empty());
}

}  // namespace
}  // namespace tolvane
