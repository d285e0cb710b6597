#pragma once
// What the settings fuzz targets share: a private home and configuration
// folder, an in-memory keychain, a system log that drops every entry, and the
// calling thread as the main thread. Made on the first input, kept for the
// process; its folder is removed when the process exits.
#include "SettingsService.h"

#include "Dispatch.h"
#include "SystemLog.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane::fuzzing {

inline constexpr std::string_view kFuzzSuite = "fuzz.shared";

inline Bundle settingsFuzzRole(bool hostApp) {
    return Bundle::withInfoDictionary(
        {{"CFBundleIdentifier", hostApp ? "dev.quorin.tolvane" : "dev.quorin.tolvane.Extension"},
         {"HOST_APP_BUNDLE_IDENTIFIER", "dev.quorin.tolvane"},
         {"UserDefaultsSharedSuiteName", std::string(kFuzzSuite)}});
}

class SettingsFuzzEnvironment {
public:
    static SettingsFuzzEnvironment& shared() {
        static auto* environment = new SettingsFuzzEnvironment();  // lives until exit
        return *environment;
    }

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path settingsFile() const { return home_ / ".kiv" / "settings.json"; }

private:
    class DroppingSink final : public LogSink {
    public:
        void write(const LogEntryView&) override {}
    };

    SettingsFuzzEnvironment() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-settings-fuzz.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        home_ = pattern;
        for (const auto& [variable, folder] : {std::pair{"HOME", home_}, std::pair{"XDG_CONFIG_HOME", home_ / ".config"},
                                               std::pair{"XDG_DATA_HOME", home_ / ".local/share"}}) {
            ::setenv(variable, folder.c_str(), 1);
        }
        static std::filesystem::path removedAtExit = home_;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removedAtExit, ignored);
        });
        exchangeLogSink(std::make_shared<DroppingSink>());
        KeychainHelper::exchangeStore(std::make_shared<InMemorySecretStore>());
        MainQueue::main().bindToCurrentThread();
    }

    std::filesystem::path home_;
};

}  // namespace tolvane::fuzzing
