// The launcher as a real process: its start-up, the host app talking to it
// over XPC, strangers, and Xcode's activation on an X server of the test's
// own.
#include "LauncherTestSupport.h"
#include "Process.h"
#include "TestApplications.h"
#include "TestSupport.h"
#include "Workspace.h"
#include "X11TestSupport.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::TestProcess;

// The version the launcher reports at start, which the peer sends to get a match.
constexpr const char* launcherVersion = "1.0.0";

class LauncherEndToEndTest : public ::testing::Test {
protected:
    LauncherEndToEndTest() {
        // Shared by every test in this process. Together with the pid, it keeps identifiers unique
        // across runs in this and other processes.
        static std::atomic<int> runs{0};
        // Each test's host app has an identifier of its own, so a host app of
        // another test or program that happens to run is never taken for it.
        hostAppId_ = fmt::format("dev.quorin.tolvane.e2e{}x{}", ::getpid(), runs++);
        fs::create_directories(home_);
        // The runtime folder takes its attributes from the root and is then made owner-only
        // (0700), as the XDG runtime folder rules ask.
        fs::create_directory(runtime_, root_.path());
        fs::permissions(runtime_, fs::perms::owner_all);

        const fs::path& bundles = bundles_.path();
        // The launcher copy names this test's host identifier. The host peer carries that
        // identifier. The two strangers differ from it by identifier alone or by team alone.
        launcher_ = testing::copyProgramBundle(KIV_LAUNCHER_EXECUTABLE, bundles, "tolvane-app-launcher",
                                               {{"HOST_APP_BUNDLE_IDENTIFIER", hostAppId_}});
        hostPeer_ = testing::copyProgramBundle(KIV_HOST_APP_PEER_EXECUTABLE, bundles / "host", "tolvane",
                                               {{"CFBundleIdentifier", hostAppId_}});
        otherApp_ = testing::copyProgramBundle(KIV_HOST_APP_PEER_EXECUTABLE, bundles / "other", "Other",
                                               {{"CFBundleIdentifier", "dev.example.other"}});
        otherTeam_ = testing::copyProgramBundle(KIV_HOST_APP_PEER_EXECUTABLE, bundles / "team", "tolvane",
                                                {{"CFBundleIdentifier", hostAppId_}, {"TEAM_IDENTIFIER", "OTHERTEAM1"}});
    }

    ~LauncherEndToEndTest() override {
        // Ends the test applications started by startApplication and waits until each one is
        // reaped.
        for (pid_t pid : applications_) testing::killAndAwaitReaping(pid);
    }

    // Points HOME and the XDG folders into the temporary root, so the launcher reads and writes
    // only there. KIV_SYSTEM_LOG=stderr routes its log lines to the stream that errorLines reads.
    // withDisplay false leaves DISPLAY without a value.
    TestProcess::Environment environment(bool withDisplay = true) const {
        return {{"HOME", home_.string()},
                {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                {"XDG_DATA_HOME", (home_ / ".local/share").string()},
                {"XDG_CACHE_HOME", (home_ / ".cache").string()},
                {"XDG_RUNTIME_DIR", runtime_.string()},
                {"DISPLAY", withDisplay ? std::optional(xvfb_.display()) : std::nullopt},
                {"KIV_SYSTEM_LOG", "stderr"}};
    }

    // Starts the launcher and waits until its loop runs.
    std::unique_ptr<TestProcess> startLauncher(bool withDisplay = true) {
        auto launcher = std::make_unique<TestProcess>(launcher_, std::vector<std::string>{}, environment(withDisplay));
        // EXPECT rather than ASSERT: the launcher is still returned, and destroyed by the caller,
        // when the line never comes.
        EXPECT_TRUE(waitForLine(*launcher, "[Log] Application did finish launching"));
        return launcher;
    }

    // The texts of the launcher's own lines (the logger's category), in order.
    static std::vector<std::string> lines(const TestProcess& launcher) {
        return testing::logTexts(launcher.errorLines(), "tolvane");
    }
    static bool waitForLine(const TestProcess& launcher, const std::string& text) {
        // Matches only a line that parses, belongs to the "tolvane" category and has exactly this
        // text. It is false if no such line arrives.
        return launcher.waitForErrorLine([&](const std::string& line) {
            auto parsed = testing::parseLogLine(line);
            return parsed && parsed->category == "tolvane" && parsed->text == text;
        }).has_value();
    }
    static std::size_t count(const std::vector<std::string>& texts, std::string_view prefix) {
        return static_cast<std::size_t>(
            std::ranges::count_if(texts, [&](const std::string& text) { return text.starts_with(prefix); }));
    }
    // The lines after the first `from` up to (without) the first later `to`.
    static std::vector<std::string> between(const std::vector<std::string>& texts, const std::string& from,
                                            const std::string& to) {
        auto start = std::ranges::find(texts, from);
        // A missing from line yields a single marker entry, so the comparison fails and names the
        // line that was missing.
        if (start == texts.end()) return {"(missing) " + from};
        // If no later to line exists, end is texts.end() and every line after from is returned.
        auto end = std::find(start + 1, texts.end(), to);
        return {start + 1, end};
    }

    // Runs the peer program to its end. Its steps' lines, in order, and the
    // identifiers the launcher pinged it with (printed from the connection's
    // thread, so in no fixed place among the steps).
    struct PeerOutput {
        std::vector<json> steps;
        std::vector<std::string> pings;
    };
    PeerOutput runPeer(const fs::path& peer, std::vector<std::string> arguments) const {
        ProcessEnvironment::Variables overlay;
        // Only variables that have a value are laid over the inherited environment.
        for (const auto& [name, value] : environment()) {
            if (value) overlay.emplace(name, *value);
        }
        auto run = runProcess({.program = peer.string(),
                               .arguments = std::move(arguments),
                               .environment = ProcessEnvironment::inheritedWith(std::move(overlay))});
        // A failing peer reports the tail of its standard error.
        EXPECT_TRUE(run.termination.succeeded()) << run.standardErrorTail;
        PeerOutput output;
        std::istringstream lines(run.standardOutput);
        // Lines with a "step" key go to steps. Lines whose event is "pinged" add their id to
        // pings.
        for (std::string line; std::getline(lines, line);) {
            json parsed = json::parse(line, nullptr, false);
            if (parsed.contains("step")) output.steps.push_back(parsed);
            if (parsed.value("event", "") == "pinged") output.pings.push_back(parsed.value("id", ""));
        }
        return output;
    }

    // A test application running from a bundle with that identifier.
    pid_t startApplication(const std::string& name, const std::string& identifier) {
        auto bundle = testing::installTestApplication(root_.path() / "applications", name, identifier);
        SystemWorkspace(std::vector<fs::path>{}).openApplicationInBackground(bundle);
        auto launch = testing::awaitTestApplicationLaunch(bundle);
        // Throws rather than returning, since the callers need a pid to make a window for.
        if (!launch) throw std::runtime_error(name + " did not start");
        // Recorded so that the destructor ends the application.
        applications_.push_back(launch->processIdentifier);
        return launch->processIdentifier;
    }

    // The host app the launcher starts, installed in the user's applications folder.
    fs::path installHostApp() { return testing::installTestApplication(home_ / "Applications", "tolvane", hostAppId_); }

    testing::TemporaryFolder root_;
    // In the build folder, beside the programs they copy, so that the copies
    // can be hard links.
    testing::TemporaryFolder bundles_{KIV_BUILD_FOLDER};
    fs::path home_ = root_.path() / "home";
    fs::path runtime_ = root_.path() / "runtime";
    std::string hostAppId_;
    // Declared before desktop_, which connects to this server's display when it is built.
    testing::XvfbServer xvfb_;
    testing::X11TestClient desktop_{xvfb_.display()};
    fs::path launcher_;
    fs::path hostPeer_;
    fs::path otherApp_;
    fs::path otherTeam_;
    std::vector<pid_t> applications_;
};

TEST_F(LauncherEndToEndTest, StartsUpInOrder) {
    auto launcher = startLauncher();
    auto texts = lines(*launcher);
    // The count is checked first, so the indexing below stays in range.
    ASSERT_EQ(texts.size(), 10u) << ::testing::PrintToString(texts);
    // Only the start of the fallback error is fixed; the reason after the colon is not compared.
    EXPECT_TRUE(texts[0].starts_with("[Error] Failed to load shared UserDefaults, falling back to standard "
                                     "UserDefaults. This may cause issues with data consistency.: "))
        << texts[0];
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()),
              (std::vector<std::string>{
                  "[Log] Launching app launcher (version: 1)",
                  "[Log] Starting AppLauncher process with version 1.0.0",
                  "[Log] Creating XPC listener for mach service: dev.quorin.tolvane.appLauncher",
                  "[Log] XPC listener resumed and ready for connections",
                  "[Log] Starting Xcode activity monitoring",
                  "[Log] Initial Xcode active state: false",
                  "[Log] Xcode activity monitoring started",
                  "[Log] AppLauncher fully initialized and running",
                  "[Log] Application did finish launching",
              }));
    // The private folder and the socket named after the service.
    struct stat info {};
    ASSERT_EQ(::stat((runtime_ / "tolvane-xpc").c_str(), &info), 0);
    // The socket's folder is owner-only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_socket(runtime_ / "tolvane-xpc" / "dev.quorin.tolvane.appLauncher"));

    // A second launcher finds the first, says so and ends with a failure.
    TestProcess second(launcher_, {}, environment());
    // Exit status 1 is the failure of a second launcher that finds the first one listening.
    EXPECT_EQ(second.waitForExit(), 1);
    EXPECT_EQ(count(lines(second), "[Error] Could not listen for XPC connections: Another process"), 1u)
        << ::testing::PrintToString(lines(second));

    // SIGTERM (systemd's stop) ends it as a quit.
    launcher->sendSignal(SIGTERM);
    EXPECT_EQ(launcher->waitForExit(), 0);
    EXPECT_EQ(lines(*launcher).back(), "[Log] Application will terminate");
}

TEST_F(LauncherEndToEndTest, AnswersAMatchingVersionAndPingsTheHostAppOnce) {
    auto launcher = startLauncher();
    // await-ping keeps the peer running until the launcher's ping arrives after the matching
    // check.
    auto output = runPeer(hostPeer_, {fmt::format("version={}", launcherVersion), "await-ping"});
    EXPECT_EQ(output.steps, std::vector<json>{json({{"step", "version"}, {"reply", true}})});
    ASSERT_EQ(output.pings.size(), 1u);
    const std::string identifier = output.pings[0];
    EXPECT_EQ(identifier.size(), 36u);

    ASSERT_TRUE(waitForLine(*launcher, "[Log] Received ping response " + identifier));
    ASSERT_TRUE(waitForLine(*launcher, "[Log] XPC connection invalidated"));
    auto texts = lines(*launcher);
    // The whole conversation, from the request to the invalidation, is exactly these five lines in
    // this order.
    EXPECT_EQ(between(texts, "[Log] Received new XPC connection request", "[Log] XPC connection invalidated"),
              (std::vector<std::string>{
                  "[Log] Accepted and resumed XPC connection",
                  "[Log] Received version check: host=1.0.0, service=1.0.0",
                  "[Log] Version match",
                  "[Log] Sending ping " + identifier,
                  "[Log] Received ping response " + identifier,
              }));
}

TEST_F(LauncherEndToEndTest, AnswersAMismatchWithFalseAndDoesNotPing) {
    auto launcher = startLauncher();
    // The trailing space makes the version mismatch. The later ping still gets its echo, so the
    // connection stays usable after a false check.
    auto output = runPeer(hostPeer_, {"version=1.0.0 ", "ping=after"});
    EXPECT_EQ(output.steps, (std::vector<json>{json({{"step", "version"}, {"reply", false}}),
                                               json({{"step", "ping"}, {"reply", "after"}})}));
    EXPECT_TRUE(output.pings.empty());
    ASSERT_TRUE(waitForLine(*launcher, "[Log] XPC connection invalidated"));
    auto texts = lines(*launcher);
    EXPECT_EQ(count(texts, "[Log] Version mismatch"), 1u);
    EXPECT_EQ(count(texts, "[Log] Sending ping"), 0u);
}

TEST_F(LauncherEndToEndTest, EchoesPingsAndLogsTheHostAppsOtherAnswer) {
    auto launcher = startLauncher();
    // The two pings come before the version check. With --answer other the peer answers the
    // launcher's ping with "other-" and the identifier.
    auto output = runPeer(hostPeer_, {"--answer", "other", "ping=abc", "ping=", "version=1.0.0", "await-ping"});
    EXPECT_EQ(output.steps, (std::vector<json>{json({{"step", "ping"}, {"reply", "abc"}}),
                                               json({{"step", "ping"}, {"reply", ""}}),
                                               json({{"step", "version"}, {"reply", true}})}));
    ASSERT_EQ(output.pings.size(), 1u);
    const std::string identifier = output.pings[0];
    ASSERT_TRUE(waitForLine(*launcher, fmt::format("[Error] Received different ping response. Expected {}, got other-{}",
                                                   identifier, identifier)));
    auto texts = lines(*launcher);
    EXPECT_EQ(count(texts, "[Log] Responded to ping request abc"), 1u);
    // Two, because "Responded to ping request abc" also starts with this prefix; the empty ping
    // gives the other one.
    EXPECT_EQ(count(texts, "[Log] Responded to ping request "), 2u);
}

TEST_F(LauncherEndToEndTest, TerminatesWithTheRequestedStatusOrOneWhenItDoesNotFitAnExit) {
    struct Case {
        std::string requested;
        int exitStatus;
    } cases[] = {{"3", 3}, {"256", 1}, {"-1", 1}};
    // Each case terminates its launcher, so every case starts a new one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        auto launcher = startLauncher();
        auto output = runPeer(hostPeer_, {"terminate=" + c.requested});
        EXPECT_EQ(output.steps, std::vector<json>{json({{"step", "terminate"}, {"reply", true}})});
        EXPECT_EQ(launcher->waitForExit(), c.exitStatus);
    }
}

TEST_F(LauncherEndToEndTest, RefusesStrangersWithOnlyTheRequestLine) {
    auto launcher = startLauncher();
    for (const auto& stranger : {otherApp_, otherTeam_}) {
        auto output = runPeer(stranger, {"version=1.0.0", "ping=x"});
        // The strangers' requests get errors, not replies: one for each of the two steps.
        ASSERT_EQ(output.steps.size(), 2u);
        for (const auto& step : output.steps) EXPECT_TRUE(step.contains("error")) << step;
    }
    // The host app after them: its lines show where the strangers' end.
    runPeer(hostPeer_, {"ping=marker"});
    ASSERT_TRUE(waitForLine(*launcher, "[Log] Responded to ping request marker"));
    // Three request lines with no acceptance between them. Two come from the strangers, and the
    // third is the host's own, which is followed by the acceptance line.
    EXPECT_EQ(between(lines(*launcher), "[Log] Application did finish launching", "[Log] Accepted and resumed XPC connection"),
              (std::vector<std::string>{
                  "[Log] Received new XPC connection request",
                  "[Log] Received new XPC connection request",
                  "[Log] Received new XPC connection request",
              }));
}

TEST_F(LauncherEndToEndTest, StartsTheHostAppEachTimeXcodeBecomesActiveAgain) {
    const fs::path hostApp = installHostApp();
    // Three applications with windows are started before the launcher, so it starts with the
    // editor inactive.
    const auto editor = desktop_.createWindow(startApplication("Xcode", "com.apple.dt.Xcode"));
    const auto other = desktop_.createWindow(startApplication("Other", "dev.example.other"));
    const auto third = desktop_.createWindow(startApplication("Third", "dev.example.third"));
    auto launcher = startLauncher();

    // Activating the editor's window makes the launcher open the installed host app.
    desktop_.setActiveWindow(editor);
    auto launch = testing::awaitTestApplicationLaunch(hostApp);
    ASSERT_TRUE(launch);

    desktop_.setActiveWindow(other);
    ASSERT_TRUE(waitForLine(*launcher, "[Log] Xcode became inactive"));
    // The editor is already inactive, so this switch logs nothing.
    desktop_.setActiveWindow(third);  // another application: no line
    desktop_.setActiveWindow(editor);
    ASSERT_TRUE(waitForLine(*launcher, "[Log] Host app is already running, skipping launch"));

    // If no invalidation line exists, between runs to the end of the lines.
    EXPECT_EQ(between(lines(*launcher), "[Log] Application did finish launching", "[Log] XPC connection invalidated"),
              (std::vector<std::string>{
                  "[Log] Xcode became active",
                  "[Log] Xcode transitioned from inactive to active",
                  "[Info] Opening tolvane",
                  "[Log] Xcode became inactive",
                  "[Log] Xcode became active",
                  "[Log] Xcode transitioned from inactive to active",
                  "[Log] Host app is already running, skipping launch",
              }));
    // Ended while the launcher, its parent, is there to collect it.
    EXPECT_TRUE(testing::killAndAwaitReaping(launch->processIdentifier));
}

TEST_F(LauncherEndToEndTest, StartsNothingWhenTheSwitchIsOff) {
    const fs::path hostApp = installHostApp();
    // The file is named after the launcher's identifier, the suite its standard defaults use when
    // the bundle names no shared suite. Writing false there turns the switch off.
    fs::create_directories(home_ / ".config" / "defaults");
    std::ofstream(home_ / ".config" / "defaults" / "dev.quorin.tolvane.appLauncher.plist")
        << propertyListXML({{"launchHostAppWhenXcodeDidActivate", PropertyListValue(false)}});
    const auto editor = desktop_.createWindow(startApplication("Xcode", "com.apple.dt.Xcode"));
    auto launcher = startLauncher();

    desktop_.setActiveWindow(editor);
    ASSERT_TRUE(waitForLine(*launcher, "[Log] Skipping launching the host app as the setting is disabled"));
    EXPECT_EQ(count(lines(*launcher), "[Info] Opening tolvane"), 0u);
    EXPECT_FALSE(fs::exists(hostApp / "launched"));
}

TEST_F(LauncherEndToEndTest, XcodeInFrontAtStartIsAlreadyActive) {
    installHostApp();
    const pid_t xcode = startApplication("Xcode", "com.apple.dt.Xcode");
    const auto editor = desktop_.createWindow(xcode);
    const auto secondEditorWindow = desktop_.createWindow(xcode);
    const auto other = desktop_.createWindow(startApplication("Other", "dev.example.other"));
    // The editor is in front before the launcher starts, so the launcher's initial state is
    // active.
    desktop_.setActiveWindow(editor);
    auto launcher = startLauncher();
    EXPECT_EQ(count(lines(*launcher), "[Log] Initial Xcode active state: true"), 1u);

    // Moving between two of the editor's windows logs only "became active": there is no transition
    // line and no attempt to start the host app.
    desktop_.setActiveWindow(secondEditorWindow);
    ASSERT_TRUE(waitForLine(*launcher, "[Log] Xcode became active"));
    desktop_.setActiveWindow(other);
    ASSERT_TRUE(waitForLine(*launcher, "[Log] Xcode became inactive"));
    EXPECT_EQ(between(lines(*launcher), "[Log] Application did finish launching", "[Log] Xcode became inactive"),
              std::vector<std::string>{"[Log] Xcode became active"});
}

TEST_F(LauncherEndToEndTest, WithoutADisplaySaysSoOnceAndServesTheHostApp) {
    auto launcher = startLauncher(/*withDisplay=*/false);
    // Without a display, the XPC service still answers the host app.
    auto output = runPeer(hostPeer_, {"ping=still here"});
    EXPECT_EQ(output.steps, std::vector<json>{json({{"step", "ping"}, {"reply", "still here"}})});
    // The Workspace category carries exactly one line saying activation is not watched.
    EXPECT_EQ(testing::logTexts(launcher->errorLines(), "Workspace"),
              std::vector<std::string>{"No X display is set (DISPLAY): application activation is not watched"});
}

}  // namespace
}  // namespace tolvane
