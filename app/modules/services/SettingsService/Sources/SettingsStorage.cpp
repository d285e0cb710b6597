#include "SettingsStorage.h"

#include "AppFoundation.h"
#include "Coding.h"
#include "Dispatch.h"
#include "LoggingServiceInterface.h"
#include "ResilientDecoding.h"
#include "SettingsCoding.h"
#include "SharedValuesFoundation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <set>
#include <vector>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoFileLocationMessage = "Could not find where to save settings.";

// Settings files hold tokens (MCP server environments and headers).
constexpr fs::perms kOwnerOnlyFile = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kOwnerOnlyFolder = fs::perms::owner_all;

PropertyListValue::Data asData(std::string_view bytes) { return PropertyListValue::Data(bytes.begin(), bytes.end()); }

std::string asText(const PropertyListValue::Data& data) { return std::string(data.begin(), data.end()); }

bool isBlank(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char c) { return std::isspace(c); });
}

// "2025-01-31T10-20-30.123Z": sortable, and valid in a file name.
std::string fileTimestamp(std::chrono::system_clock::time_point now) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, milliseconds);
}

}  // namespace

struct SettingsStorage::Plan {
    struct KeychainChange {
        std::string item;
        std::optional<std::string> key;  // none: remove the item
    };

    std::vector<KeychainChange> keychainChanges;
    std::string internalBytes;
    std::string fileBytes;
    // Set when the file being replaced could not be read in full.
    std::optional<std::string> unreadableFileContent;
    // The merged document the file bytes were written from.
    std::shared_ptr<const nlohmann::ordered_json> fileDocument;
    bool pointReleaseXcodeExtensionToDebugApp = false;
    LogLevel defaultLogLevel = LogLevel::info;
    bool enableDiskLogging = false;
};

SettingsStorage::SettingsStorage(std::shared_ptr<FileManagerI> fileManager,
                                 std::shared_ptr<UserDefaultsI> sharedUserDefaults, bool isHostApp,
                                 std::optional<fs::path> settingsFileLocation)
    : fileManager_(std::move(fileManager)),
      sharedUserDefaults_(std::move(sharedUserDefaults)),
      isHostApp_(isHostApp),
      settingsFileLocation_(std::move(settingsFileLocation)) {}

// ---- Load ----

SettingsStorage::Loaded SettingsStorage::load() {
    if (auto legacy = loadLegacySettings()) {
        defaultLogger()->log("Loaded from legacy storage");
        return {std::move(*legacy), true};
    }

    InternalSettings internal = InternalSettings::defaultValue();
    if (auto bytes = sharedUserDefaults_->data(SettingsStorageKeys::internalSettings)) {
        try {
            internal = JSONDecoder().decode<InternalSettings>(asText(*bytes));
        } catch (const std::exception&) {
            defaultLogger()->error("Failed to decode internal settings", AnyError::current());
        }
    }
    // The mirror, not the internal part, says where a release extension points.
    const bool pointReleaseXcodeExtensionToDebugApp =
        sharedUserDefaults_->boolValue(SharedKeys::pointReleaseXcodeExtensionToDebugApp);

    std::optional<std::string> externalBytes;
    bool readFromFile = false;
    if (isHostApp_) {
        if (settingsFileLocation_) {
            try {
                externalBytes = fileManager_->readData(*settingsFileLocation_);
                readFromFile = true;
            } catch (const std::exception&) {
                // A file that cannot be read counts as none; the persist then
                // refuses to replace it (its base cannot be read either).
            }
        }
    } else if (auto bytes = sharedUserDefaults_->data(SettingsStorageKeys::externalSettingsForSandboxedProcesses)) {
        externalBytes = asText(*bytes);
    }

    ExternalSettings external = ExternalSettings::defaultValue();
    std::optional<std::string> partlyUnreadable;
    if (!externalBytes) {
        defaultLogger()->log("No settings found. Starting with default values.");
    } else {
        UnreadableMemberCounter unreadableMembers;
        try {
            auto document = readFromFile ? parsedFileContent(*externalBytes)
                                         : std::make_shared<const nlohmann::ordered_json>(parseJSON(*externalBytes));
            external = JSONDecoder().decodeFromJSON<ExternalSettings>(*document);
            if (unreadableMembers.count() > 0) partlyUnreadable = externalBytes;
        } catch (const std::exception&) {
            defaultLogger()->error("Failed to decode external settings", AnyError::current());
        }
    }
    if (readFromFile) storeIfChanged(asData(*externalBytes), SettingsStorageKeys::externalSettingsForSandboxedProcesses);

    Settings settings = makeSettings(external, internal);
    settings.pointReleaseXcodeExtensionToDebugApp = pointReleaseXcodeExtensionToDebugApp;
    auto itemsInUse = applyStoredAPIKeys(settings);

    std::lock_guard lock(mutex_);
    keychainItemsInUse_ = std::move(itemsInUse);
    if (readFromFile) partlyUnreadableFileContent_ = std::move(partlyUnreadable);
    return {std::move(settings), false};
}

std::optional<Settings> SettingsStorage::loadLegacySettings() {
    auto bytes = sharedUserDefaults_->data(SettingsStorageKeys::appWideSettings);
    if (!bytes) return std::nullopt;
    defaultLogger()->log("Starting to migrate settings to the new location");
    std::optional<Settings> settings;
    try {
        settings = JSONDecoder().decode<Settings>(asText(*bytes));
    } catch (const std::exception&) {
        defaultLogger()->error("Failed to migrate settings", AnyError::current());
        return std::nullopt;
    }
    auto itemsInUse = applyStoredAPIKeys(*settings);
    settings->pointReleaseXcodeExtensionToDebugApp =
        sharedUserDefaults_->boolValue(SharedKeys::pointReleaseXcodeExtensionToDebugApp);
    std::lock_guard lock(mutex_);
    keychainItemsInUse_ = std::move(itemsInUse);
    return settings;
}

std::set<std::string> SettingsStorage::applyStoredAPIKeys(Settings& settings) const {
    using Outcome = SecuredValueLookup::Outcome;
    std::set<std::string> itemsInUse;
    settings.modifyLlmProviderSettings([&](Settings::ProviderSettings& providers) {
        for (const AIProvider& provider : AIProvider::allCases()) {
            auto entry = providers.find(provider);
            if (entry == providers.end() || !entry->second.apiKey) continue;
            // A provider without a keychain item keeps its entry as stored.
            auto item = keychainAccount(provider);
            if (!item) continue;
            // Always the provider's own item: the stored text only says that
            // there is a key, it never picks which item is read.
            SecuredValueLookup lookup = sharedUserDefaults_->lookUpSecuredValue(*item);
            switch (lookup.outcome) {
                case Outcome::found:
                    entry->second.apiKey = std::move(lookup.value);
                    itemsInUse.insert(*item);
                    break;
                case Outcome::notFound:
                    providers.erase(entry);
                    break;
                case Outcome::unavailable:
                    // Unknown, not gone: keep the provider, and its item.
                    entry->second.apiKey = securedValuePlaceholder(*item);
                    itemsInUse.insert(*item);
                    break;
                case Outcome::notHostApp:
                    entry->second.apiKey = securedValuePlaceholder(*item);
                    break;
            }
        }
    });
    return itemsInUse;
}

// ---- Persist ----

void SettingsStorage::persist(const Settings& value) {
    assert(MainQueue::main().isMainThread());
    if (!isHostApp_ || !settingsFileLocation_) {
        defaultLogger()->error(kNoFileLocationMessage);
        throw AppError(std::string(kNoFileLocationMessage));
    }
    write(plan(value));
}

SettingsStorage::Plan SettingsStorage::plan(const Settings& value) {
    Plan plan;
    std::set<std::string> itemsInUse;
    {
        std::lock_guard lock(mutex_);
        itemsInUse = keychainItemsInUse_;
    }

    // The stored forms carry item names in place of the keys.
    Settings working = value;
    working.modifyLlmProviderSettings([&](Settings::ProviderSettings& providers) {
        for (const AIProvider& provider : AIProvider::allCases()) {
            auto entry = providers.find(provider);
            const bool hasKey = entry != providers.end() && entry->second.apiKey;
            auto item = keychainAccount(provider);
            if (!item) {
                // No keychain item to keep it in: never written in the clear.
                if (hasKey) entry->second.apiKey.reset();
                continue;
            }
            if (hasKey) {
                // A key that could not be read stays in its item untouched.
                if (!isSecuredValuePlaceholder(*entry->second.apiKey)) {
                    plan.keychainChanges.push_back({*item, *entry->second.apiKey});
                }
                entry->second.apiKey = *item;
            } else if (itemsInUse.contains(*item)) {
                plan.keychainChanges.push_back({*item, std::nullopt});
            }
        }
    });

    plan.internalBytes = JSONEncoder::sortingKeys().encode(InternalSettings::from(working));
    const ExternalSettings external = ExternalSettings::from(working);
    plan.fileBytes = settingsFileContent(external, plan);
    plan.pointReleaseXcodeExtensionToDebugApp = working.pointReleaseXcodeExtensionToDebugApp;
    plan.defaultLogLevel = working.defaultLogLevel;
    plan.enableDiskLogging = working.enableDiskLogging;
    return plan;
}

// A new file holds the members that differ from their defaults. An existing
// one is merged: members the record does not know stay, members it knows take
// their new values where the file had them, and members that the record no
// longer writes at all go.
std::string SettingsStorage::settingsFileContent(const ExternalSettings& external, Plan& plan) {
    const JSONOutputFormatting prettySorted{.prettyPrinted = true, .sortedKeys = true};
    const auto& location = *settingsFileLocation_;
    auto newFileContent = [&] {
        auto document = externalSettingsEncoder(true).encodeToJSON(external);
        std::string content = writeJSON(document, prettySorted);
        plan.fileDocument = std::make_shared<const nlohmann::ordered_json>(std::move(document));
        return content;
    };

    if (!fileManager_->fileExists(location.string())) return newFileContent();
    // A file that cannot be read fails the persist: its content would be lost.
    const std::string existing = fileManager_->readData(location);
    std::shared_ptr<const nlohmann::ordered_json> base;
    try {
        if (auto document = parsedFileContent(existing); document->is_object()) base = std::move(document);
    } catch (const std::exception&) {
    }
    if (!base) {
        if (!isBlank(existing)) plan.unreadableFileContent = existing;
        return newFileContent();
    }
    {
        std::lock_guard lock(mutex_);
        if (partlyUnreadableFileContent_ == existing) plan.unreadableFileContent = existing;
    }

    const nlohmann::ordered_json full = externalSettingsEncoder(false).encodeToJSON(external);
    const nlohmann::ordered_json changed = externalSettingsEncoder(true).encodeToJSON(external);
    nlohmann::ordered_json merged = *base;
    for (const auto& [name, member] : changed.items()) merged[name] = member;
    for (const auto& [name, member] : full.items()) {
        if (base->contains(name)) merged[name] = member;
    }
    for (std::string_view name : ExternalSettings::memberNames) {
        const std::string key(name);
        if (!full.contains(key)) merged.erase(key);
    }
    std::string content = writeJSON(merged, prettySorted);
    plan.fileDocument = std::make_shared<const nlohmann::ordered_json>(std::move(merged));
    return content;
}

void SettingsStorage::write(const Plan& plan) {
    const auto& location = *settingsFileLocation_;
    createSettingsFolder();
    if (plan.unreadableFileContent) keepCopyOfUnreadableFile(*plan.unreadableFileContent);

    // A key that cannot be saved fails the persist (the value stays in memory).
    for (const auto& change : plan.keychainChanges) {
        if (change.key) {
            sharedUserDefaults_->securelySave(*change.key, change.item);
            std::lock_guard lock(mutex_);
            keychainItemsInUse_.insert(change.item);
        } else {
            sharedUserDefaults_->removeSecuredValue(change.item);
            std::lock_guard lock(mutex_);
            keychainItemsInUse_.erase(change.item);
        }
    }

    storeIfChanged(asData(plan.internalBytes), SettingsStorageKeys::internalSettings);

    // Replaced, never rewritten in place: a crash leaves the old file or the new.
    fileManager_->write(plan.fileBytes, location, WritingOptions::atomic);
    fileManager_->setAttributes(FileAttributes{.posixPermissions = kOwnerOnlyFile}, location.string());
    {
        std::lock_guard lock(mutex_);
        partlyUnreadableFileContent_.reset();
        if (plan.fileDocument) lastFile_ = ParsedFile{plan.fileBytes, plan.fileDocument};
    }

    // The other processes get the bytes just written, which read as the
    // record does; the reload that follows a save then finds them in place
    // and writes nothing, so the others reload once per save.
    storeIfChanged(asData(plan.fileBytes), SettingsStorageKeys::externalSettingsForSandboxedProcesses);
    storeIfChanged(plan.pointReleaseXcodeExtensionToDebugApp, SharedKeys::pointReleaseXcodeExtensionToDebugApp);
    storeIfChanged(std::string(name(plan.defaultLogLevel)), SettingsStorageKeys::defaultLogLevel);
    storeIfChanged(plan.enableDiskLogging, SettingsStorageKeys::enableDiskLogging);
}

// The host app is the only writer of these keys, so the process's copy of the
// suite tells whether a write would change anything; an unchanged value is
// not written again.
void SettingsStorage::storeIfChanged(PropertyListValue value, std::string_view key) {
    if (sharedUserDefaults_->object(key) == value) return;
    sharedUserDefaults_->set(std::optional<PropertyListValue>(std::move(value)), key);
}

std::shared_ptr<const nlohmann::ordered_json> SettingsStorage::parsedFileContent(const std::string& bytes) {
    {
        std::lock_guard lock(mutex_);
        if (lastFile_ && lastFile_->bytes == bytes) return lastFile_->document;
    }
    auto document = std::make_shared<const nlohmann::ordered_json>(parseJSON(bytes));
    std::lock_guard lock(mutex_);
    lastFile_ = ParsedFile{bytes, document};
    return document;
}

void SettingsStorage::createSettingsFolder() {
    const fs::path folder = settingsFileLocation_->parent_path();
    if (fileManager_->fileExists(folder.string())) return;
    fileManager_->createDirectory(folder, true, FileAttributes{.posixPermissions = kOwnerOnlyFolder});
}

void SettingsStorage::keepCopyOfUnreadableFile(const std::string& content) {
    const auto& location = *settingsFileLocation_;
    const std::string stem = location.filename().string() + ".unreadable-" + fileTimestamp(std::chrono::system_clock::now());
    fs::path copy;
    for (int attempt = 0;; ++attempt) {
        copy = location.parent_path() / (attempt == 0 ? stem : fmt::format("{}-{}", stem, attempt));
        try {
            fileManager_->write(content, copy, WritingOptions::atomic | WritingOptions::withoutOverwriting);
            break;
        } catch (const PosixError& error) {
            if (error.code() != EEXIST || attempt >= 100) throw;
        }
    }
    fileManager_->setAttributes(FileAttributes{.posixPermissions = kOwnerOnlyFile}, copy.string());
    defaultLogger()->error(fmt::format("The settings file could not be read in full; kept a copy of it at {}",
                                       copy.string()));
}

// ---- Legacy ----

bool SettingsStorage::hasLegacySettings() const {
    return sharedUserDefaults_->object(SettingsStorageKeys::appWideSettings).has_value();
}

void SettingsStorage::removeLegacySettings() { sharedUserDefaults_->removeObject(SettingsStorageKeys::appWideSettings); }

}  // namespace tolvane
