#pragma once
// A private home, shared suite and keychain for the settings store's tests,
// and the roles (host app, extension) the store can play.
#include "SettingsService.h"

#include "Dispatch.h"
#include "ForwardingFileManager.h"
#include "SystemLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tolvane::testing {

inline constexpr std::string_view kSharedSuite = "ZK4Q8RWM3T.dev.quorin.shared";

inline Bundle hostAppBundle() {
    return Bundle::withInfoDictionary(
        {{"CFBundleIdentifier", "dev.quorin.tolvane"}, {"HOST_APP_BUNDLE_IDENTIFIER", "dev.quorin.tolvane"}});
}

inline Bundle extensionBundle() {
    return Bundle::withInfoDictionary({{"CFBundleIdentifier", "dev.quorin.tolvane.Extension"},
                                       {"HOST_APP_BUNDLE_IDENTIFIER", "dev.quorin.tolvane"},
                                       {"UserDefaultsSharedSuiteName", std::string(kSharedSuite)}});
}

inline std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

inline std::filesystem::perms permissions(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

// Counts whole-file reads, so a test can tell whether the store loaded again,
// and can alter what a read returns; everything else goes to the real file manager.
class CountingFileManager final : public ForwardingFileManager {
public:

    std::string readData(const std::filesystem::path& url) override {
        ++reads;
        std::string bytes = ForwardingFileManager::readData(url);
        std::function<std::string(std::string)> alter;
        {
            std::lock_guard lock(mutex_);
            alter = std::exchange(alterNextRead_, nullptr);
        }
        return alter ? alter(std::move(bytes)) : bytes;
    }

    // The next read returns what `alter` makes of the bytes read.
    void alterNextRead(std::function<std::string(std::string)> alter) {
        std::lock_guard lock(mutex_);
        alterNextRead_ = std::move(alter);
    }

    std::atomic<int> reads{0};

private:
    std::mutex mutex_;
    std::function<std::string(std::string)> alterNextRead_;
};

// Each test gets its own home (so its own settings file and suite folder), an
// in-memory keychain, and the test thread as the main thread.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::main().bindToCurrentThread();
        MainQueue::main().pump();
    }

    void TearDown() override {
        // Work the stores queued finds them gone.
        MainQueue::main().pump();
    }

    void actAsHostApp() { role_.emplace(hostAppBundle()); }
    void actAsExtension() { role_.emplace(extensionBundle()); }

    std::shared_ptr<DefaultSettingsService> makeStore() {
        return DefaultSettingsService::create(fileManager_, suite_, Bundle::main());
    }

    std::filesystem::path settingsFile() const { return home_.path() / ".kiv" / "settings.json"; }
    std::optional<std::string> settingsFileContent() const { return readFile(settingsFile()); }
    void writeSettingsFile(std::string_view content) const { writeFile(settingsFile(), content); }

    // The file names in ".kiv" (sorted).
    std::vector<std::string> settingsFolderEntries() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(settingsFile().parent_path(), ignored)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::optional<std::string> suiteBytes(std::string_view key) const {
        auto data = suite_->data(key);
        if (!data) return std::nullopt;
        return std::string(data->begin(), data->end());
    }
    void setSuiteBytes(std::string_view key, std::string_view bytes) const {
        suite_->set(std::optional<PropertyListValue>(PropertyListValue::Data(bytes.begin(), bytes.end())), key);
    }

    // The keychain item of the provider, as the host app stores it.
    std::optional<std::string> keychainItem(const AIProvider& provider) const {
        auto loaded = secrets_->load(KeychainHelper::service(), keychainAccount(provider));
        return loaded ? *loaded : std::nullopt;
    }
    void storeKeychainItem(const AIProvider& provider, std::string_view key) const {
        ASSERT_TRUE(secrets_->save(KeychainHelper::service(), keychainAccount(provider), key).has_value());
    }

    TemporaryHome home_;
    std::shared_ptr<InMemorySecretStore> secrets_ = std::make_shared<InMemorySecretStore>();
    ScopedSecretStore scopedSecrets_{secrets_};
    std::optional<ScopedMainBundle> role_;
    std::shared_ptr<CountingFileManager> fileManager_ = std::make_shared<CountingFileManager>();
    std::shared_ptr<PlatformUserDefaults> suite_ = PlatformUserDefaults::suite(kSharedSuite);
};

inline AIProviderSettings providerWithKey(std::optional<std::string> apiKey, std::int64_t order,
                                          std::optional<std::string> baseUrl = std::nullopt) {
    return AIProviderSettings(std::move(apiKey), std::move(baseUrl), std::nullopt, order);
}

// The log lines captured, without the error details after the message.
inline std::vector<std::string> messages(const ScopedLogCapture& capture) {
    std::vector<std::string> lines;
    for (auto text : capture.texts()) {
        if (auto detail = text.find(": "); text.starts_with("[Error] ") && detail != std::string::npos) {
            text.resize(detail);
        }
        lines.push_back(text);
    }
    return lines;
}

}  // namespace tolvane::testing
