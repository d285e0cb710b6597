// Activation from a real X server: windows of bundled processes made active
// the way a window manager does it.
#include "Workspace.h"

#include "SystemLog.h"
#include "TestApplications.h"
#include "TestSupport.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvane {
namespace {

using Name = WorkspaceNotification::Name;

// Every activation notification as "activate <id>" / "deactivate <id>".
class ActivationRecorder {
public:
    // One observer per name, both appending to `seen_`; keeping the tokens as members keeps the
    // observers registered for the recorder's lifetime.
    explicit ActivationRecorder(ApplicationActivationI& activation) {
        for (Name name : {Name::didActivateApplication, Name::didDeactivateApplication}) {
            tokens_.push_back(activation.notificationCenter().addObserver(name, [this](const auto& notification) {
                std::string what = notification.name == Name::didActivateApplication ? "activate " : "deactivate ";
                what += notification.application ? notification.application->bundleIdentifier.value_or("(none)")
                                                 : "(no application)";
                seen_.push_back(what);
            }));
        }
    }

    // Pumps the main queue until `count` notifications have come.
    std::vector<std::string> awaitCount(std::size_t count) {
        // Returns everything seen so far rather than the newest entries, so an extra or missing
        // notification makes the comparison in the test fail.
        MainQueue::main().pumpUntil([&] { return seen_.size() >= count; });
        return seen_;
    }

private:
    std::vector<std::string> seen_;
    std::vector<AnyCancellable> tokens_;
};

class X11ActivationTest : public ::testing::Test {
protected:
    // Kills and reaps every application the test started, so none outlives it.
    ~X11ActivationTest() override {
        for (pid_t pid : started_) testing::killAndAwaitReaping(pid);
    }

    // Starts a test application from a bundle with that identifier.
    pid_t startApplication(const std::string& name, const std::string& identifier) {
        // The bundle goes into the temporary folder that is also the workspace's only application
        // folder, so the started process resolves to this identifier.
        auto bundle = testing::installTestApplication(applications_.path(), name, identifier);
        workspace_.openApplicationInBackground(bundle);
        auto launch = testing::awaitTestApplicationLaunch(bundle);
        if (!launch) throw std::runtime_error("the test application did not start");
        started_.push_back(launch->processIdentifier);
        return launch->processIdentifier;
    }

    // The server is declared before the client that connects to its display, so it is built first
    // and torn down last.
    testing::XvfbServer server_;
    testing::X11TestClient client_{server_.display()};
    testing::TemporaryFolder applications_;
    SystemWorkspace workspace_{{applications_.path()}};
    std::vector<pid_t> started_;
};

TEST_F(X11ActivationTest, AnnouncesEachChangeOfTheActiveWindowsApplication) {
    const pid_t editor = startApplication("Editor", "dev.example.editor");
    const pid_t other = startApplication("Other", "dev.example.other");
    const auto editorWindow = client_.createWindow(editor);
    const auto secondEditorWindow = client_.createWindow(editor);
    const auto otherWindow = client_.createWindow(other);
    const auto windowWithoutPID = client_.createWindow(std::nullopt);
    // This window carries the other application's PID but is destroyed before activation starts,
    // so reading its PID fails and it counts as no application.
    const auto destroyedWindow = client_.createWindow(other);
    client_.destroyWindow(destroyedWindow);

    auto activation = X11ApplicationActivation::create(server_.display());
    ASSERT_TRUE(activation->isWatching());
    // Nothing has set an active window on the fresh server yet, so the first reading yields none.
    EXPECT_EQ(activation->frontmostApplication(), std::nullopt);
    ActivationRecorder recorder(*activation);

    std::vector<std::string> expected;
    // Each step appends its expected notifications and waits for the new total; a step that
    // expects none returns at once, and the next step then shows that nothing arrived in between.
    auto step = [&](testing::X11TestClient::Window window, std::vector<std::string> announced) {
        client_.setActiveWindow(window);
        expected.insert(expected.end(), announced.begin(), announced.end());
        EXPECT_EQ(recorder.awaitCount(expected.size()), expected);
    };
    step(editorWindow, {"activate dev.example.editor"});
    EXPECT_EQ(activation->frontmostApplication()->processIdentifier, editor);
    step(secondEditorWindow, {"activate dev.example.editor"});
    step(otherWindow, {"deactivate dev.example.editor", "activate dev.example.other"});
    // A window without a PID yields no application, so the editor's successor is nothing: only
    // "deactivate" is posted.
    step(windowWithoutPID, {"deactivate dev.example.other"});
    EXPECT_EQ(activation->frontmostApplication(), std::nullopt);
    step(editorWindow, {"activate dev.example.editor"});
    // Window 0 is None, which likewise deactivates without activating.
    step(0, {"deactivate dev.example.editor"});
    step(otherWindow, {"activate dev.example.other"});
    step(destroyedWindow, {"deactivate dev.example.other"});
    // Setting the same window again is no change; the next real one shows
    // nothing came in between.
    step(editorWindow, {"activate dev.example.editor"});
    // Setting the window that is already active is no change, because `activeWindowChanged`
    // returns before posting.
    step(editorWindow, {});
    step(otherWindow, {"deactivate dev.example.editor", "activate dev.example.other"});
}

TEST_F(X11ActivationTest, ReadsTheFrontmostApplicationAtStart) {
    const pid_t editor = startApplication("Editor", "dev.example.editor");
    client_.setActiveWindow(client_.createWindow(editor));
    auto activation = X11ApplicationActivation::create(server_.display());
    auto frontmost = activation->frontmostApplication();
    ASSERT_TRUE(frontmost);
    EXPECT_EQ(frontmost->bundleIdentifier, "dev.example.editor");
    EXPECT_EQ(frontmost->processIdentifier, editor);
}

TEST_F(X11ActivationTest, LogsOnceWhenTheServerGoesAwayAndStaysQuiet) {
    ScopedLogCapture capture;
    auto activation = X11ApplicationActivation::create(server_.display());
    ASSERT_TRUE(activation->isWatching());
    const std::string display = server_.display();
    // Stopping the server ends the watch; `isWatching` is polled because the watching thread
    // notices the loss on its own schedule.
    server_.stop();
    EXPECT_TRUE(testing::waitUntil([&] { return !activation->isWatching(); }));
    EXPECT_EQ(activation->frontmostApplication(), std::nullopt);
    // Exactly one log line is expected, which also shows the idle activation logs nothing further
    // afterwards.
    EXPECT_EQ(capture.texts("Workspace"),
              std::vector<std::string>{"The X display " + display +
                                       " went away: application activation is no longer watched"});
}

TEST(X11ApplicationActivation, WithoutADisplayLogsOnceAndAnnouncesNothing) {
    ScopedLogCapture capture;
    std::optional<std::string> saved;
    // DISPLAY is saved, removed for the first `create` and restored before the second, so other
    // tests still see it.
    if (const char* display = std::getenv("DISPLAY")) saved = display;
    ::unsetenv("DISPLAY");
    auto withoutDisplay = X11ApplicationActivation::create();
    if (saved) ::setenv("DISPLAY", saved->c_str(), 1);
    auto unreachable = X11ApplicationActivation::create(":4093");

    // Both idle activations must report no watch and no frontmost application.
    for (const auto* activation : {withoutDisplay.get(), unreachable.get()}) {
        EXPECT_FALSE(activation->isWatching());
        EXPECT_EQ(activation->frontmostApplication(), std::nullopt);
    }
    EXPECT_EQ(capture.texts("Workspace"),
              (std::vector<std::string>{
                  "No X display is set (DISPLAY): application activation is not watched",
                  "Could not connect to the X display :4093: application activation is not watched"}));
}

}  // namespace
}  // namespace tolvane
