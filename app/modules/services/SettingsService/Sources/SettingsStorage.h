#pragma once
// The stored places of the settings and the two operations on them: the load,
// which builds a `Settings` from all of them, and the persist, which writes a
// `Settings` to all of them.
//
// Places: the settings file ".kiv/settings.json" in the home folder (host app
// only), the shared-suite values "internalSettings",
// "externalSettingsForSandboxedProcesses", the three mirrored keys, the
// legacy "appWideSettings", and one keychain item per provider that has a
// keychain key. Other processes read the external part from the shared-suite
// copy that the host app keeps.
//
// API keys: in memory a provider's `apiKey` is the key itself; the stored
// forms hold the keychain item's name instead. A key that could not be read
// (keychain unavailable, or not the host app) is held as the secured-value
// placeholder, which a persist never stores and never takes as a removal. A
// keychain item is removed only when the value being persisted drops the key
// of a provider whose item the last load or persist had in use. A provider
// without a keychain key keeps its entry, but its API key is never written.
//
// The copy for the other processes is the settings file's bytes, after every
// read of the file and after every save.
//
// The persist encodes and merges everything before its first write, so a
// failure before then leaves every place as it was; outside the host app it
// fails before writing anything. The file is replaced through a temporary file
// (fsync, rename) with mode 0600 in a folder created 0700. A file that cannot
// be parsed, or whose members could not all be read at the last load, is
// copied beside it (name with the time, logged) before it is first replaced.
//
// Thread safety: `load` may run on any thread; `persist` and the legacy
// operations run on the main thread. The few facts kept between calls sit
// under a lock of their own.
#include "FoundationInterfaces.h"
#include "SettingsServiceInterface.h"
#include "StoredSettings.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvane {

class SettingsStorage {
public:
    // `settingsFileLocation` is present in the host app only.
    SettingsStorage(std::shared_ptr<FileManagerI> fileManager, std::shared_ptr<UserDefaultsI> sharedUserDefaults,
                    bool isHostApp, std::optional<std::filesystem::path> settingsFileLocation);
    SettingsStorage(const SettingsStorage&) = delete;
    SettingsStorage& operator=(const SettingsStorage&) = delete;

    struct Loaded {
        Settings settings;
        // The record came from "appWideSettings"; the host app should migrate it.
        bool fromLegacyStorage = false;
    };

    // Never fails: each place that cannot be read falls back to its defaults,
    // logged. In the host app it also copies the file's bytes to the shared
    // suite for the other processes.
    Loaded load();

    // Writes `value` to every place. Throws the first failure (the step that
    // failed and those after it have written nothing). Main thread only.
    void persist(const Settings& value);

    // Whether "appWideSettings" is still stored, and its removal.
    bool hasLegacySettings() const;
    void removeLegacySettings();

    bool isHostApp() const { return isHostApp_; }
    const std::optional<std::filesystem::path>& settingsFileLocation() const { return settingsFileLocation_; }

private:
    struct Plan;

    std::optional<Settings> loadLegacySettings();
    // Puts the keys from the keychain in place of their item names; returns
    // the items that hold (or may hold) a key.
    std::set<std::string> applyStoredAPIKeys(Settings& settings) const;
    Plan plan(const Settings& value);
    std::string settingsFileContent(const ExternalSettings& external, Plan& plan);
    void write(const Plan& plan);
    void createSettingsFolder();
    void keepCopyOfUnreadableFile(const std::string& content);
    void storeIfChanged(PropertyListValue value, std::string_view key);
    // The file's bytes parsed, from the last read or write when they are the
    // same bytes. Throws when they are not JSON.
    std::shared_ptr<const nlohmann::ordered_json> parsedFileContent(const std::string& bytes);

    const std::shared_ptr<FileManagerI> fileManager_;
    const std::shared_ptr<UserDefaultsI> sharedUserDefaults_;
    const bool isHostApp_;
    const std::optional<std::filesystem::path> settingsFileLocation_;

    mutable std::mutex mutex_;
    // Keychain items that the last load found (or could not read) and that
    // persists have saved since: the only ones a persist may remove.
    std::set<std::string> keychainItemsInUse_;
    // The file's bytes as the last load read them, when some member could not
    // be read: the next persist keeps a copy before replacing them.
    std::optional<std::string> partlyUnreadableFileContent_;
    // The settings file as last read or written, parsed.
    struct ParsedFile {
        std::string bytes;
        std::shared_ptr<const nlohmann::ordered_json> document;
    };
    std::optional<ParsedFile> lastFile_;
};

}  // namespace tolvane
