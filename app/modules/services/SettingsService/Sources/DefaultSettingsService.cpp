#include "DefaultSettingsService.h"

#include "AppFoundation.h"
#include "ConcurrencyFoundation.h"
#include "Dispatch.h"
#include "LoggingServiceInterface.h"
#include "StoredSettings.h"

#include <cassert>

namespace tolvane {

namespace {

std::optional<std::filesystem::path> fileLocationFor(const Bundle& bundle, FileManagerI& fileManager) {
    if (!isHostApp(bundle)) return std::nullopt;
    return tolvane::settingsFileLocation(fileManager);
}

}  // namespace

std::shared_ptr<DefaultSettingsService> DefaultSettingsService::create(std::shared_ptr<FileManagerI> fileManager,
                                                                       std::shared_ptr<UserDefaultsI> sharedUserDefaults,
                                                                       Bundle bundle) {
    auto service = std::make_shared<DefaultSettingsService>(Token{}, std::move(fileManager),
                                                            std::move(sharedUserDefaults), std::move(bundle));
    SettingsStorage::Loaded loaded = service->storage_.load();
    {
        std::lock_guard lock(service->mutex_);
        service->state_.current = loaded.settings;
    }
    service->settings_.send(loaded.settings);
    service->startFollowingChanges();
    service->migrateIfLegacy(loaded);
    return service;
}

DefaultSettingsService::DefaultSettingsService(Token, std::shared_ptr<FileManagerI> fileManager,
                                               std::shared_ptr<UserDefaultsI> sharedUserDefaults, Bundle bundle)
    : bundle_(std::move(bundle)),
      defaultSettings_(tolvane::defaultSettings()),
      settings_(defaultSettings_),
      fileManager_(std::move(fileManager)),
      sharedUserDefaults_(std::move(sharedUserDefaults)),
      storage_(fileManager_, sharedUserDefaults_, isHostApp(bundle_), fileLocationFor(bundle_, *fileManager_)),
      state_(defaultSettings_) {}

DefaultSettingsService::~DefaultSettingsService() = default;

Settings DefaultSettingsService::values() const {
    std::lock_guard lock(mutex_);
    return state_.current;
}

std::shared_ptr<ReadonlyCurrentValueSubject<Settings>> DefaultSettingsService::liveValues() {
    return readonly(settings_, true);
}

void DefaultSettingsService::update(const Settings& to) {
    applyChange([&](Settings& settings, const Settings&) { settings = to; });
}

void DefaultSettingsService::resetAllToDefault() { update(defaultSettings_); }

void DefaultSettingsService::applyChange(
    const std::function<void(Settings& settings, const Settings& defaults)>& change) {
    const bool onMainThread = MainQueue::main().isMainThread();
    {
        std::lock_guard lock(mutex_);
        Settings next = state_.current;
        change(next, defaultSettings_);
        if (next == state_.current) return;
        state_.current = next;
        ++state_.generation;
        state_.pendingPublications.push_back(std::move(next));
        // Queued in the order of the changes; each save persists the newest.
        if (!onMainThread) {
            runOnMainThread(bindWeak(this, &DefaultSettingsService::save));
        }
    }
    publishPending();
    if (onMainThread) save();
}

void DefaultSettingsService::save() {
    assert(MainQueue::main().isMainThread());
    std::optional<Settings> value;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_.savedGeneration == state_.generation) return;  // saved already
        if (state_.storageBusy) {
            // Storage work further up this thread's stack: save after it.
            MainQueue::main().post(bindWeak(this, &DefaultSettingsService::save));
            return;
        }
        value = state_.current;
        generation = state_.generation;
        state_.storageBusy = true;
    }
    try {
        storage_.persist(std::move(*value));
    } catch (const std::exception&) {
        // The value stays current in memory; nothing is reloaded.
        defaultLogger()->error("Failed to persist settings", AnyError::current());
        finishStorageWork(generation, std::nullopt);
        return;
    }
    // The saved record supersedes a legacy one still waiting to be migrated.
    if (storage_.hasLegacySettings()) storage_.removeLegacySettings();
    SettingsStorage::Loaded reloaded = storage_.reloadAfterPersist();
    finishStorageWork(generation, std::move(reloaded.settings));
    migrateIfLegacy(reloaded);
}

void DefaultSettingsService::handleSharedSuiteChange() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        // Our own writes, or a change still to be saved (its save reloads).
        if (state_.storageBusy || state_.savedGeneration != state_.generation) return;
        generation = state_.generation;
        state_.storageBusy = true;
    }
    SettingsStorage::Loaded reloaded = storage_.load();
    finishStorageWork(generation, std::move(reloaded.settings));
    migrateIfLegacy(reloaded);
}

void DefaultSettingsService::migrateLegacySettings() {
    std::uint64_t generation = 0;
    Settings value = defaultSettings_;
    {
        std::lock_guard lock(mutex_);
        if (state_.storageBusy) {
            MainQueue::main().post(bindWeak(this, &DefaultSettingsService::migrateLegacySettings));
            return;
        }
        // A save since the load has moved the record already.
        if (!storage_.hasLegacySettings()) return;
        // The legacy record, with whatever changes were made to it since.
        value = state_.current;
        generation = state_.generation;
        state_.storageBusy = true;
    }
    stopFollowingChanges();
    try {
        storage_.persist(value);
        storage_.removeLegacySettings();
    } catch (const std::exception&) {
        // The legacy value stays, so the next load migrates again.
        defaultLogger()->error("Failed to migrate settings to new location", AnyError::current());
    }
    finishStorageWork(generation, std::nullopt);
    startFollowingChanges();
}

void DefaultSettingsService::migrateIfLegacy(const SettingsStorage::Loaded& loaded) {
    // Only the host app moves the legacy record; the others just read it.
    if (!loaded.fromLegacyStorage || !storage_.isHostApp()) return;
    MainQueue::main().post(bindWeak(this, &DefaultSettingsService::migrateLegacySettings));
}

void DefaultSettingsService::finishStorageWork(std::uint64_t generation, std::optional<Settings> reloaded) {
    {
        std::lock_guard lock(mutex_);
        state_.storageBusy = false;
        state_.savedGeneration = std::max(state_.savedGeneration, generation);
        // A change made while storage was read is newer than what was read.
        if (!reloaded || state_.generation != generation) return;
        // After our own save the reload usually gives back the record we
        // hold; comparing costs less than assigning it again.
        if (state_.current != *reloaded) state_.current = *reloaded;
        state_.pendingPublications.push_back(std::move(*reloaded));
    }
    publishPending();
}

void DefaultSettingsService::startFollowingChanges() {
    AnyCancellable observer = sharedUserDefaults_->onChange(bindWeak(this, &DefaultSettingsService::handleSharedSuiteChange));
    AnyCancellable previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(state_.notificationObserver, std::move(observer));
    }
    previous.cancel();
}

void DefaultSettingsService::stopFollowingChanges() {
    AnyCancellable previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(state_.notificationObserver, AnyCancellable());
    }
    previous.cancel();
}

void DefaultSettingsService::publishPending() {
    std::unique_lock lock(mutex_);
    if (state_.publishing) return;  // the thread publishing now sends ours too
    state_.publishing = true;
    while (!state_.pendingPublications.empty()) {
        Settings next = std::move(state_.pendingPublications.front());
        state_.pendingPublications.pop_front();
        lock.unlock();
        settings_.send(std::move(next));
        lock.lock();
    }
    state_.publishing = false;
}

}  // namespace tolvane
