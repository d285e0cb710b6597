#pragma once
// `DefaultSettingsService`: the settings store, the one implementation of
// `SettingsService`. It holds the current settings in memory, answers every
// read from there, publishes every change, persists changes on the main
// thread, and reloads when the shared suite reports a change made elsewhere.
//
// The bundle it is given decides its role: the host app reads and writes the
// settings file and keeps the copy for the other processes; any other process
// reads that copy and cannot save (its saves fail and are logged).
//
// Ordering: a change is compared, made current and queued for saving in one
// step under the store's lock; values are published outside it, in the order
// the changes were made, and a save always persists the newest value. A
// reload (after a save, or for another process's change) is published only
// when no change was made while it ran, so it never brings back an older
// value. Change notifications caused by the store's own writes, and those that
// arrive while a change waits to be saved, are ignored (the save reloads).
//
// Safe to call from any thread. Made by `create`; lives as long as its owner
// (as a rule, the scope) holds it. Main-thread work it has queued does nothing
// once it is gone.
#include "Bundles.h"
#include "FoundationInterfaces.h"
#include "Reactive.h"
#include "SettingsServiceInterface.h"
#include "SettingsStorage.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace tolvane {

class DefaultSettingsService final : public SettingsService,
                                     public std::enable_shared_from_this<DefaultSettingsService> {
    struct Token {};

public:
    // Loads the settings (on the calling thread) and starts following the
    // shared suite's changes. Never fails.
    static std::shared_ptr<DefaultSettingsService> create(std::shared_ptr<FileManagerI> fileManager,
                                                          std::shared_ptr<UserDefaultsI> sharedUserDefaults,
                                                          Bundle bundle);
    DefaultSettingsService(Token, std::shared_ptr<FileManagerI> fileManager,
                           std::shared_ptr<UserDefaultsI> sharedUserDefaults, Bundle bundle);
    ~DefaultSettingsService() override;

    using SettingsService::resetToDefault;
    using SettingsService::update;

    Settings values() const override;
    std::shared_ptr<ReadonlyCurrentValueSubject<Settings>> liveValues() override;
    void update(const Settings& to) override;
    void resetAllToDefault() override;

    // The record built from the defaults of the two stored forms.
    const Settings& defaultSettings() const { return defaultSettings_; }
    // The settings file; present in the host app only.
    const std::optional<std::filesystem::path>& settingsFileLocation() const {
        return storage_.settingsFileLocation();
    }

protected:
    void applyChange(const std::function<void(Settings& settings, const Settings& defaults)>& change) override;

private:
    // Main thread: persists the newest value, then reloads.
    void save();
    // Main thread: another process changed the shared suite.
    void handleSharedSuiteChange();
    // Main thread: moves the record read from the legacy key to its places.
    void migrateLegacySettings();
    // Queues the migration when the record was read from the legacy key
    // (host app only). Called once the record is current.
    void migrateIfLegacy(const SettingsStorage::Loaded& loaded);
    // Ends the storage work begun at `generation`; publishes `reloaded` unless
    // a change was made meanwhile.
    void finishStorageWork(std::uint64_t generation, std::optional<Settings> reloaded);
    void startFollowingChanges();
    void stopFollowingChanges();
    // Sends the queued values, one thread at a time, in order.
    void publishPending();

    const Bundle bundle_;
    const Settings defaultSettings_;
    CurrentValueSubject<Settings, Never> settings_;
    const std::shared_ptr<FileManagerI> fileManager_;
    const std::shared_ptr<UserDefaultsI> sharedUserDefaults_;
    SettingsStorage storage_;

    mutable std::mutex mutex_;
    struct State {
        explicit State(Settings current) : current(std::move(current)) {}
        Settings current;
        // Counts the changes; the newest one a save has dealt with.
        std::uint64_t generation = 0;
        std::uint64_t savedGeneration = 0;
        // A save, reload or migration is touching storage (main thread).
        bool storageBusy = false;
        std::deque<Settings> pendingPublications;
        bool publishing = false;
        AnyCancellable notificationObserver;
    } state_;
};

// `BaseProviding.settingsService`: the scope's settings store, built once
// under the key "settingsService" from the scope's file manager, its shared
// user defaults and the main bundle. Safe to call from any thread.
template <typename Scope>
    requires std::derived_from<Scope, FileManagerProviding> && std::derived_from<Scope, UserDefaultsProviding>
std::shared_ptr<SettingsService> sharedSettingsService(Scope& scope) {
    return static_cast<BaseProviding&>(scope).shared("settingsService", [&scope]() -> std::shared_ptr<SettingsService> {
        return DefaultSettingsService::create(scope.fileManager(), scope.sharedUserDefaults(), Bundle::main());
    });
}

}  // namespace tolvane
