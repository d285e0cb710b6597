// The launcher's scope: its user defaults with the logged fallback, the
// full logger it installs, and the file manager it never keeps.
#include "AppLauncher.h"

#include "LoggingService.h"
#include "SystemLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Builds the launcher's bundle with build version "7". The shared-suite key is added only when a
// name is passed, so the default call gives a bundle that names no suite and sends the scope down
// its fallback path.
Bundle launcherBundle(std::optional<std::string> sharedSuite = std::nullopt) {
    InfoDictionary info{{"CFBundleIdentifier", PropertyListValue("dev.quorin.tolvane.appLauncher")},
                        {"CFBundleVersion", PropertyListValue("7")}};
    if (sharedSuite) info.emplace("UserDefaultsSharedSuiteName", PropertyListValue(*sharedSuite));
    return Bundle::withInfoDictionary(std::move(info));
}

// With no suite key, create logs the fallback error first and the launch line second, taking the
// version from CFBundleVersion. The standard store it falls back to is named after the bundle
// identifier.
TEST(AppLauncherScope, FallsBackToTheStandardDefaultsWithOneLineAndInstallsTheFullLogger) {
    testing::TemporaryHome home;
    ScopedMainBundle main(launcherBundle());
    // The capture is set up before create runs, so it holds both lines that create logs.
    ScopedLogCapture capture;

    auto scope = AppLauncherScope::create(Bundle::main());
    EXPECT_EQ(capture.texts("tolvane"),
              (std::vector<std::string>{"[Error] Failed to load shared UserDefaults, falling back to standard "
                                        "UserDefaults. This may cause issues with data consistency.: The Info.plist "
                                        "names no shared user-defaults suite.",
                                        "[Log] Launching app launcher (version: 7)"}));
    // Creating the scope is what installs this logger as the process default; nothing else in the
    // test sets it.
    EXPECT_NE(std::dynamic_pointer_cast<DefaultLogger>(defaultLogger()), nullptr);

    // dynamic_pointer_cast gives null when the store is of another type, and the ASSERT then ends
    // the test before suiteName is called on it.
    auto userDefaults = std::dynamic_pointer_cast<PlatformUserDefaults>(scope->sharedUserDefaults());
    ASSERT_NE(userDefaults, nullptr);
    EXPECT_EQ(userDefaults->suiteName(), "dev.quorin.tolvane.appLauncher");
    // Asked again: the kept store, and not another line.
    EXPECT_EQ(scope->sharedUserDefaults(), userDefaults);
    // Still two lines: the second call returned the kept store without logging again.
    EXPECT_EQ(capture.texts("tolvane").size(), 2u);
}

// When the Info dictionary names a suite, the store takes that name and no fallback error is
// logged, only the launch line.
TEST(AppLauncherScope, UsesASharedSuiteWhenTheBundleNamesOne) {
    testing::TemporaryHome home;
    ScopedMainBundle main(launcherBundle("dev.example.suite"));
    ScopedLogCapture capture;
    auto scope = AppLauncherScope::create(Bundle::main());
    auto userDefaults = std::dynamic_pointer_cast<PlatformUserDefaults>(scope->sharedUserDefaults());
    ASSERT_NE(userDefaults, nullptr);
    EXPECT_EQ(userDefaults->suiteName(), "dev.example.suite");
    EXPECT_EQ(capture.texts("tolvane"), std::vector<std::string>{"[Log] Launching app launcher (version: 7)"});
}

TEST(AppLauncherScope, HandsOutTheDefaultFileManagerWithoutKeepingIt) {
    testing::TemporaryHome home;
    ScopedMainBundle main(launcherBundle());
    ScopedLogCapture capture;
    auto scope = AppLauncherScope::create(Bundle::main());
    // fileManager returns the process-wide default manager each time it is asked.
    EXPECT_EQ(scope->fileManager(), FileManager::defaultManager());
    bool built = false;
    // shared runs the factory only when nothing is kept under the key, so the flag being set shows
    // fileManager kept nothing there. The factory returns a null pointer because it is called only
    // to see whether it runs.
    scope->shared("fileManager", [&] {
        built = true;
        return std::shared_ptr<FileManagerI>();
    });
    EXPECT_TRUE(built) << "nothing was kept under the file manager's key";
}

}  // namespace
}  // namespace tolvane
