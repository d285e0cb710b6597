/*
 * Tests two sample scopes that hand out a file manager and shared user defaults through keyed
 * storage, and the dependency registry that a program fills from such a scope. Each scope forwards
 * `_shared` to its own `ScopeStorage`. The tests check that repeated calls return the same object,
 * even when one service's build asks the scope for its other services. When the suite lookup
 * fails, the extension scope stays silent and the launcher scope logs `kFallbackMessage`. The
 * launcher adds the thrown error when there is one. Each fixture test binds the main queue to its
 * thread before it runs.
 */
#include "FoundationInterfaces.h"

#include "LoggingServiceInterface.h"
#include "MainQueue.h"
#include "SystemLog.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using ::testing::HasSubstr;

// The launcher test matches this text as a substring, because an error's description may follow it
// in the same log line.
constexpr std::string_view kFallbackMessage =
    "Failed to load shared UserDefaults, falling back to standard UserDefaults. This may cause issues with data "
    "consistency.";

// What the extension's scope promises: its own file manager and its shared
// store, each built once and kept under its key; the standard defaults,
// without a log entry, when the bundle names no usable suite.
class TestExtensionScope final : public UserDefaultsProviding, public FileManagerProviding {
public:
    explicit TestExtensionScope(Bundle bundle) : bundle_(std::move(bundle)) {}

    // Routes this scope's keyed lookups to its own `storage_`, together with the requested type
    // and the type-erased build.
    std::any _shared(std::string_view key, const std::type_info& type,
                     const std::function<std::any()>& build) override {
        return storage_.sharedAny(key, type, build);
    }

    // Builds a new file manager instead of taking the default one, so the first test can tell it
    // apart from `defaultFileManager(scope)`.
    std::shared_ptr<FileManagerI> fileManager() override {
        return shared("fileManager", [] { return std::shared_ptr<FileManagerI>(FileManager::create()); });
    }

    std::shared_ptr<UserDefaultsI> sharedUserDefaults() override {
        return shared("sharedUserDefaults", [this]() -> std::shared_ptr<UserDefaultsI> {
            // A null suite (a name the store refuses) and a thrown `UserDefaultsError` (a missing
            // or non-text name) both end at the standard defaults, with nothing logged.
            try {
                if (auto suite = PlatformUserDefaults::shared(bundle_)) return suite;
            } catch (const UserDefaultsError&) {
            }
            return PlatformUserDefaults::standard();
        });
    }

private:
    Bundle bundle_;
    ScopeStorage storage_;
};

// What the launcher's scope promises: the default file manager, and the
// standard defaults with a logged warning when its bundle names no suite.
class TestLauncherScope final : public UserDefaultsProviding, public FileManagerProviding {
public:
    explicit TestLauncherScope(Bundle bundle) : bundle_(std::move(bundle)) {}

    std::any _shared(std::string_view key, const std::type_info& type,
                     const std::function<std::any()>& build) override {
        return storage_.sharedAny(key, type, build);
    }

    // The launcher test expects this to equal `FileManager::defaultManager()` on every call.
    std::shared_ptr<FileManagerI> fileManager() override { return defaultFileManager(*this); }

    std::shared_ptr<UserDefaultsI> sharedUserDefaults() override {
        return shared("sharedUserDefaults", [this]() -> std::shared_ptr<UserDefaultsI> {
            try {
                // A null result means the store refused the name. The message is logged alone, so
                // the "suite name refused" case expects no error text.
                if (auto suite = PlatformUserDefaults::shared(bundle_)) return suite;
                defaultLogger()->error(kFallbackMessage);
            } catch (const UserDefaultsError&) {
                // Missing or non-text names throw. `AnyError::current()` attaches that error, and
                // the test looks for its description in the log line.
                defaultLogger()->error(kFallbackMessage, AnyError::current());
            }
            return PlatformUserDefaults::standard();
        });
    }

private:
    Bundle bundle_;
    ScopeStorage storage_;
};

// Builds a bundle whose info dictionary holds only the shared-suite key. The value may be text or,
// as in one launcher case, a number.
Bundle bundleNaming(PropertyListValue suite) {
    return Bundle::withInfoDictionary({{"UserDefaultsSharedSuiteName", std::move(suite)}});
}

class ScopeTest : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::main().bindToCurrentThread(); }

    testing::TemporaryHome home_;
};

TEST_F(ScopeTest, ExtensionScopeBuildsItsServicesOnce) {
    TestExtensionScope scope(bundleNaming("ZK4Q8RWM3T.dev.quorin.shared"));
    auto defaults = scope.sharedUserDefaults();
    EXPECT_EQ(scope.sharedUserDefaults(), defaults);
    // The cast relies on the build having produced a `PlatformUserDefaults`, which holds because
    // this bundle names a suite the store accepts.
    EXPECT_EQ(std::dynamic_pointer_cast<PlatformUserDefaults>(defaults)->suiteName(), "ZK4Q8RWM3T.dev.quorin.shared");

    auto files = scope.fileManager();
    EXPECT_EQ(scope.fileManager(), files);
    EXPECT_NE(files, defaultFileManager(scope)) << "the extension keeps a file manager of its own";

    // A service built from the scope reads the scope's other services inside
    // its own build.
    auto service = scope.shared("settingsService", [&] {
        // These nested calls run while `settingsService` is still being built. The two checks
        // below confirm they return the services already kept.
        return std::make_shared<std::pair<std::shared_ptr<FileManagerI>, std::shared_ptr<UserDefaultsI>>>(
            scope.fileManager(), scope.sharedUserDefaults());
    });
    EXPECT_EQ(service->first, files);
    EXPECT_EQ(service->second, defaults);
}

TEST_F(ScopeTest, ExtensionScopeFallsBackToStandardDefaultsSilently) {
    ScopedLogCapture capture;
    TestExtensionScope scope(Bundle::withInfoDictionary({}));
    // The empty info dictionary makes the suite lookup throw. The extension scope catches the
    // error, so the capture stays empty.
    EXPECT_EQ(scope.sharedUserDefaults(), PlatformUserDefaults::standard());
    EXPECT_TRUE(capture.entries().empty());
}

TEST_F(ScopeTest, LauncherScopeLogsItsFallbackAndUsesTheDefaultFileManager) {
    struct Case {
        const char* name;
        Bundle bundle;
        bool withError;
    };
    // `withError` says whether the log line carries the not-found description. It is true for the
    // missing and non-text names, which throw, and false for the refused name, which gives null.
    const Case cases[] = {
        {"no suite name", Bundle::withInfoDictionary({}), true},
        {"suite name not text", bundleNaming(3), true},
        {"suite name refused", bundleNaming("a/b"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogCapture capture;
        TestLauncherScope scope(c.bundle);
        EXPECT_EQ(scope.sharedUserDefaults(), PlatformUserDefaults::standard());
        auto texts = capture.texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_THAT(texts[0], HasSubstr(kFallbackMessage));
        EXPECT_EQ(texts[0].find(UserDefaultsError::sharedSuiteNameNotFound().localizedDescription()) !=
                      std::string::npos,
                  c.withError);
        EXPECT_EQ(scope.fileManager(), FileManager::defaultManager());
        EXPECT_EQ(scope.fileManager(), scope.fileManager());
    }
}

TEST_F(ScopeTest, ProgramsRegisterTheirSharedDefaultsAsTheLiveEntry) {
    TestExtensionScope scope(bundleNaming("group.live"));
    // Registers the live entry and reads it back in the live context. It then restores the test
    // context so the override check below runs as tests normally do.
    registerLiveDependency<SharedUserDefaultsDependencyKey>(scope.sharedUserDefaults());
    setDependencyContext(DependencyContext::live);
    EXPECT_EQ(dependency<SharedUserDefaultsDependencyKey>(), scope.sharedUserDefaults());
    setDependencyContext(DependencyContext::test);

    auto replacement = PlatformUserDefaults::suite("group.test");
    // The override holds only while the second callable runs, and inside it the replacement is
    // returned instead of the live value.
    withDependencies([&](DependencyValues& values) { values.set<SharedUserDefaultsDependencyKey>(replacement); },
                     [&] { EXPECT_EQ(dependency<SharedUserDefaultsDependencyKey>(), replacement); });
}

TEST(ScopeDeathTest, EntriesRefuseToBeReadInTestsWithoutAnOverride) {
    // The threadsafe style re-runs the test binary for each death check, so the child does not
    // start from a fork of a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No override is set here, so reading either entry aborts with a message that names the entry.
    EXPECT_DEATH((void)dependency<FileManagerDependencyKey>(),
                 "Dependency \"fileManager\" has no test value: override it in the test before it is used");
    EXPECT_DEATH((void)dependency<SharedUserDefaultsDependencyKey>(),
                 "Dependency \"userDefaults\" has no test value: override it in the test before it is used");
}

}  // namespace
}  // namespace tolvane
