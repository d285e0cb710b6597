#pragma once
// What the logger tests share: a temporary home, a captured system log, a
// user-defaults suite with disk logging on, the file manager, recording
// reporting clients, and the host app as main bundle.
#include "DefaultLogger.h"
#include "RecordingReporters.h"
#include "TestSupport.h"

#include "FoundationInterfaces.h"
#include "SystemLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace tolvane::testing {

inline constexpr const char* hostAppId = "dev.example.host";

inline Bundle hostAppBundle() {
    return Bundle::withInfoDictionary({{"CFBundleIdentifier", hostAppId}, {"HOST_APP_BUNDLE_IDENTIFIER", hostAppId}});
}

class LoggerTestFixture : public ::testing::Test {
protected:
    void SetUp() override { defaults->set(true, SettingsKeys::enableDiskLogging); }

    std::shared_ptr<DefaultLogger> makeLogger() {
        return DefaultLogger::create(hostAppId, "tolvane", fileManager, defaults, reporters.reporting());
    }

    // The system-log entries of the loggers (category "tolvane").
    std::vector<LogEntry> loggerEntries() const {
        std::vector<LogEntry> entries;
        for (auto& entry : capture.entries())
            if (entry.category == "tolvane") entries.push_back(entry);
        return entries;
    }

    TemporaryHome home;
    ScopedLogCapture capture;
    std::optional<ScopedMainBundle> mainBundle{std::in_place, hostAppBundle()};
    std::shared_ptr<FileManagerI> fileManager = FileManager::create();
    std::shared_ptr<UserDefaultsI> defaults = PlatformUserDefaults::suite("logger-tests");
    RecordingReporters reporters;
};

}  // namespace tolvane::testing
