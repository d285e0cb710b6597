// The extension's scope: what it builds once and hands out, the logger it
// installs with reporting that follows the analytics setting, and the launch
// line.
#include "ExtensionScopeTestSupport.h"
#include "RecordingReporters.h"

#include "SettingsService.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>

namespace tolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test gets the base fixture's private home, extension main bundle and log capture, plus its
// own recording reporters.
class AppExtensionScopeTests : public testing::ExtensionScopeTest {
protected:
    // Counts lines that start with "[Log] Launching", so each test can check that `create` logs
    // the launch exactly once.
    long launchLines() const {
        const auto lines = loggedLines();
        return std::ranges::count_if(lines, [](const std::string& line) { return line.starts_with("[Log] Launching"); });
    }

    // Fake reporting clients handed to `create`, so each start and stop of crash, error and
    // analytics reporting is recorded in order.
    testing::RecordingReporters reporters;
};

TEST_F(AppExtensionScopeTests, BuildsItsServicesOnceInstallsTheFullLoggerAndLogsTheLaunchLastly) {
    auto scope = AppExtensionScope::create(reporters.reporting());

    EXPECT_NE(std::dynamic_pointer_cast<DefaultLogger>(defaultLogger()), nullptr);
    // The launch line is the last line `create` logs, after `configureLogging`. Version 42 comes
    // from the test's extension bundle.
    EXPECT_EQ(loggedLines().back(), "[Log] Launching Xcode extension (version: 42)");
    EXPECT_NE(std::dynamic_pointer_cast<SandboxedFileManager>(scope->fileManager()), nullptr);
    auto suite = std::dynamic_pointer_cast<PlatformUserDefaults>(scope->sharedUserDefaults());
    ASSERT_NE(suite, nullptr);
    EXPECT_EQ(suite->suiteName(), testing::ExtensionTestEnvironment::sharedSuite);
    EXPECT_NE(std::dynamic_pointer_cast<DefaultSettingsService>(scope->settingsService()), nullptr);

    // Asked again: the same objects, built at creation.
    EXPECT_EQ(scope->fileManager(), scope->fileManager());
    // Compares against the suite from the first lookup, so a second lookup must return the very
    // same object.
    EXPECT_EQ(scope->sharedUserDefaults(), suite);
    EXPECT_EQ(scope->settingsService(), scope->settingsService());
    // Several lookups, but still one launch line.
    EXPECT_EQ(launchLines(), 1);
}

TEST_F(AppExtensionScopeTests, WithoutAVersionOrASharedSuiteTheLaunchSaysUnknownAndTheStandardDefaultsServeSilently) {
    // Makes the main bundle one with no version and no suite names, so both fallbacks in `create`
    // are exercised.
    ScopedMainBundle bare(testing::ExtensionTestEnvironment::extensionBundle({.version = std::nullopt, .namesSuites = false}));

    auto scope = AppExtensionScope::create(reporters.reporting());

    EXPECT_EQ(loggedLines().back(), "[Log] Launching Xcode extension (version: Unknown)");
    // With no suite named, `makeSharedUserDefaults` returns `standard()` itself, so the pointers
    // compare equal.
    EXPECT_EQ(scope->sharedUserDefaults(), PlatformUserDefaults::standard());
    // The fallback is silent: no line at all may be an error.
    for (const auto& line : loggedLines()) EXPECT_FALSE(line.starts_with("[Error]")) << line;
}

// What the reporting clients saw, in order, and whether the launch line had
// been logged when the crash reporter started.
TEST_F(AppExtensionScopeTests, ReportingFollowsTheAnalyticsSettingFromTheStartForTheLifeOfTheScope) {
    // Starts out true, so the check below also fails if the crash reporter never starts.
    std::atomic<bool> launchLoggedAtStart = true;
    reporters.crash->onStart = [&] { launchLoggedAtStart = launchLines() > 0; };
    const std::vector<std::string> started{"crash.start", "errors.start", "analytics.initialize"};
    const std::vector<std::string> stopped{"crash.close", "errors.pause", "analytics.shutdown"};

    auto scope = AppExtensionScope::create(reporters.reporting());
    EXPECT_EQ(reporters.lifecycle->calls(), started);
    // `configureLogging` subscribes before `create` logs the launch, and the live value emits at
    // once. Reporting is therefore already on when the launch line is written.
    EXPECT_FALSE(launchLoggedAtStart) << "reporting is on before the launch line";

    scope->settingsService()->update(&Settings::allowAnonymousAnalytics, false);
    scope->settingsService()->update(&Settings::allowAnonymousAnalytics, true);
    auto expected = started;
    expected.insert(expected.end(), stopped.begin(), stopped.end());
    // Turning analytics off and then on appends a stop sequence and another start sequence: nine
    // calls in all.
    expected.insert(expected.end(), started.begin(), started.end());
    EXPECT_EQ(reporters.lifecycle->calls(), expected);
}

TEST_F(AppExtensionScopeTests, AnalyticsOffAtLaunchStopsReportingThatNeverStarted) {
    // Stores analytics as off in the shared suite under the key the settings service reads, before
    // the scope exists.
    const std::string_view external = R"({"allowAnonymousAnalytics":false})";
    PlatformUserDefaults::suite(testing::ExtensionTestEnvironment::sharedSuite)
        ->set(PropertyListValue(PropertyListValue::Data(external.begin(), external.end())),
              "externalSettingsForSandboxedProcesses");

    auto scope = AppExtensionScope::create(reporters.reporting());
    EXPECT_FALSE(scope->settingsService()->value(&Settings::allowAnonymousAnalytics));
    // The first value is false, so the logger is told to stop. The recorder shows no calls, not
    // even close, pause or shutdown.
    EXPECT_THAT(reporters.lifecycle->calls(), IsEmpty());

    scope->settingsService()->update(&Settings::allowAnonymousAnalytics, true);
    EXPECT_THAT(reporters.lifecycle->calls(), ElementsAre("crash.start", "errors.start", "analytics.initialize"));
}

TEST_F(AppExtensionScopeTests, ThreadsAskingAtOnceGetOneValuePerKeyBuiltOnce) {
    auto scope = AppExtensionScope::create(reporters.reporting());
    constexpr int kThreads = 8;
    std::atomic<int> builds = 0;
    // The latch opens only when all eight threads arrive, so their lookups race.
    std::latch start(kThreads);
    struct Seen {
        std::shared_ptr<int> probe;
        std::shared_ptr<FileManagerI> fileManager;
        std::shared_ptr<SettingsService> settingsService;
    };
    std::vector<Seen> seen(kThreads);
    {
        // A `jthread` joins when it is destroyed, so `seen` is complete when this block ends.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // "probe" is a key the scope has never built, so the counter shows how many
                // builders actually ran.
                seen[i] = {scope->shared("probe",
                                         [&] {
                                             ++builds;
                                             return std::make_shared<int>(i);
                                         }),
                           scope->fileManager(), scope->settingsService()};
            });
        }
    }
    EXPECT_EQ(builds.load(), 1);
    for (const auto& values : seen) {
        EXPECT_EQ(values.probe, seen[0].probe);
        EXPECT_EQ(values.fileManager, seen[0].fileManager);
        EXPECT_EQ(values.settingsService, seen[0].settingsService);
    }
}

// The process's own scope, made in a fresh process: several threads ask for it
// at the same moment, and one scope is made, with one launch line, whose shared
// user defaults become the container's live value.
TEST_F(AppExtensionScopeTests, TheProcessScopeIsMadeOnceWhenThreadsAskAtOnce) {
    // The threadsafe style runs the death test in a freshly started child. There the static in
    // `shared()` has not yet run, and the first call happens under contention.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child prints its findings to stderr for the matcher and exits with 0 only if there is
    // one scope, one launch line and the live defaults match.
    EXPECT_EXIT(
        {
            constexpr int kThreads = 8;
            std::latch start(kThreads);
            std::vector<AppExtensionScope*> scopes(kThreads);
            {
                std::vector<std::jthread> threads;
                for (int i = 0; i < kThreads; ++i) {
                    threads.emplace_back([&, i] {
                        start.arrive_and_wait();
                        scopes[i] = &AppExtensionScope::shared();
                    });
                }
            }
            bool oneScope = std::ranges::all_of(scopes, [&](auto* scope) { return scope == scopes[0]; });
            setDependencyContext(DependencyContext::live);
            bool liveDefaults = dependency<SharedUserDefaultsDependencyKey>() == scopes[0]->sharedUserDefaults();
            std::fprintf(stderr, "one scope: %d, launch lines: %ld, live defaults: %d\n", oneScope, launchLines(),
                         liveDefaults);
            std::exit(oneScope && launchLines() == 1 && liveDefaults ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "one scope: 1, launch lines: 1, live defaults: 1");
}

// Another type under a key used to build a second service silently; in this
// house it is a programming error, which stops debug builds.
TEST_F(AppExtensionScopeTests, AnotherTypeUnderAKeyIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // `create` has already stored a `std::shared_ptr<FileManagerI>` under "fileManager", so asking
    // for a string under that key must hit the type check.
    auto scope = AppExtensionScope::create(reporters.reporting());
    // Dies only in debug builds. Elsewhere the macro just runs the statement.
    EXPECT_DEBUG_DEATH(scope->shared("fileManager", [] { return std::string("a second file manager"); }),
                       "Scope key \"fileManager\" holds a std::shared_ptr<tolvane::FileManagerI> but a "
                       "std::.*string.* was asked for; use one type per key");
}

}  // namespace
}  // namespace tolvane
