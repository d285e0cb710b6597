#include "SettingsStorage.h"

#include "AppFoundation.h"
#include "Coding.h"
#include "JSONDocument.h"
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

// Settings files hold tokens (MCP server environments and headers); files are
// written owner-only by the atomic replace.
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

// The three-way merge of one value: ours where we changed it since `base`,
// else theirs.
template <typename T>
T merged(const T& base, const T& ours, const T& theirs) {
    return ours == base ? theirs : ours;
}

// Entry by entry: an entry we added, changed or removed since `base` is
// ours; every other entry is theirs.
template <typename Key, typename Value, typename Compare>
std::map<Key, Value, Compare> merged(const std::map<Key, Value, Compare>& base,
                                     const std::map<Key, Value, Compare>& ours,
                                     const std::map<Key, Value, Compare>& theirs) {
    auto result = theirs;
    auto entryOf = [](const auto& map, const Key& key) -> const Value* {
        auto found = map.find(key);
        return found == map.end() ? nullptr : &found->second;
    };
    auto apply = [&](const Key& key) {
        const Value* before = entryOf(base, key);
        const Value* now = entryOf(ours, key);
        if (before == now || (before && now && *before == *now)) return;  // untouched by us
        if (now) {
            result.insert_or_assign(key, *now);
        } else {
            result.erase(key);
        }
    };
    for (const auto& [key, value] : base) apply(key);
    for (const auto& [key, value] : ours) apply(key);
    return result;
}

// The map's merge; a map we did not change is theirs, shared as it is.
template <typename T>
CopyOnWrite<T> merged(const CopyOnWrite<T>& base, const CopyOnWrite<T>& ours, const CopyOnWrite<T>& theirs) {
    if (ours == base) return theirs;
    return merged(*base, *ours, *theirs);
}

// Lists as sets in order: their items, less those we removed since `base`,
// then the items we added.
template <typename Item>
std::vector<Item> merged(const std::vector<Item>& base, const std::vector<Item>& ours,
                         const std::vector<Item>& theirs) {
    if (ours == base) return theirs;
    auto holds = [](const std::vector<Item>& list, const Item& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    std::vector<Item> result;
    for (const auto& item : theirs) {
        if (!(holds(base, item) && !holds(ours, item))) result.push_back(item);
    }
    for (const auto& item : ours) {
        if (!holds(base, item) && !holds(result, item)) result.push_back(item);
    }
    return result;
}

// The changes `ours` makes to `base`, applied to `theirs`.
ExternalSettings mergedChanges(const ExternalSettings& base, const ExternalSettings& ours,
                               const ExternalSettings& theirs) {
    ExternalSettings result;
#define KIV_MERGE(field) result.field = merged(base.field, ours.field, theirs.field)
    KIV_MERGE(allowAnonymousAnalytics);
    KIV_MERGE(automaticallyCheckForUpdates);
    KIV_MERGE(automaticallyUpdateXcodeSettings);
    KIV_MERGE(fileEditMode);
    KIV_MERGE(preferedProviders);
    KIV_MERGE(llmProviderSettings);
    KIV_MERGE(reasoningModels);
    KIV_MERGE(enabledModels);
    KIV_MERGE(chatModeConfigurations);
    KIV_MERGE(toolPreferences);
    KIV_MERGE(keyboardShortcuts);
    KIV_MERGE(userDefinedXcodeShortcuts);
    KIV_MERGE(mcpServers);
    KIV_MERGE(codeCompletionProviderId);
    KIV_MERGE(enableCodeCompletion);
#undef KIV_MERGE
    static_assert(ExternalSettings::memberNames.size() == 15, "every member of ExternalSettings is merged above");
    return result;
}

// The external part as it is stored, its MCP servers from their encoding
// when one is given.
struct ExternalSettingsToWrite {
    const ExternalSettings& external;
    const EncodedJSON* encodedServers;
    void encode(Encoder& encoder) const { external.encode(encoder, encodedServers); }
};

}  // namespace

struct SettingsStorage::FileRead {
    bool exists = false;
    std::optional<std::string> bytes;  // none for a missing or unreadable file
    std::optional<AnyError> failure;   // why an existing file could not be read
};

struct SettingsStorage::Plan {
    struct KeychainChange {
        std::string item;
        std::optional<std::string> key;  // none: remove the item
    };

    // The value written: the one given, or it merged into the file's changes.
    Settings value = defaultSettings();
    std::vector<KeychainChange> keychainChanges;
    std::string internalBytes;
    std::string fileBytes;
    // The copy for the other processes, or why it could not be encoded.
    std::optional<std::string> sandboxCopy;
    std::optional<AnyError> sandboxCopyFailure;
    // Set when the file being replaced is to be copied aside first.
    std::optional<std::string> unreadableFileContent;
    // The external part encoded, and the members the file holds.
    std::shared_ptr<WrittenExternal> written = std::make_shared<WrittenExternal>();
};

SettingsStorage::SettingsStorage(std::shared_ptr<FileManagerI> fileManager,
                                 std::shared_ptr<UserDefaultsI> sharedUserDefaults, bool isHostApp,
                                 std::optional<fs::path> settingsFileLocation)
    : fileManager_(std::move(fileManager)),
      sharedUserDefaults_(std::move(sharedUserDefaults)),
      isHostApp_(isHostApp),
      settingsFileLocation_(std::move(settingsFileLocation)) {}

// ---- Load ----

SettingsStorage::Loaded SettingsStorage::load() { return load(false); }

SettingsStorage::Loaded SettingsStorage::reloadAfterPersist() { return load(true); }

SettingsStorage::Loaded SettingsStorage::load(bool reuseKnownKeys) {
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

    FileRead file;
    std::optional<std::string> externalBytes;
    if (isHostApp_) {
        if (settingsFileLocation_) {
            file = readSettingsFile(true);
            externalBytes = file.bytes;
        }
    } else if (auto bytes = sharedUserDefaults_->data(SettingsStorageKeys::externalSettingsForSandboxedProcesses)) {
        externalBytes = asText(*bytes);
    }

    ExternalSettings external = ExternalSettings::defaultValue();
    bool complete = false;
    std::shared_ptr<const WrittenExternal> written;
    if (file.bytes) {
        std::lock_guard lock(mutex_);
        if (fileBaseline_ && fileBaseline_->bytesReadInFull == file.bytes) written = fileBaseline_->written;
    }
    if (!externalBytes) {
        defaultLogger()->log("No settings found. Starting with default values.");
    } else if (auto read = written ? readBackWritten(written, true, complete)
                                   : readExternalSettings(*externalBytes, true, complete)) {
        external = std::move(*read);
    }
    const bool readFromFile = file.bytes.has_value();
    if (readFromFile) {
        std::shared_ptr<const FileBaseline> baseline;
        {
            std::lock_guard lock(mutex_);
            baseline = fileBaseline_;
        }
        // After a save the copy holds the compact form of what was written.
        if (!baseline || baseline->bytesReadInFull != file.bytes) {
            storeIfChanged(asData(*externalBytes), SettingsStorageKeys::externalSettingsForSandboxedProcesses);
        }
    }

    Settings settings = makeSettings(std::move(external), internal);
    settings.pointReleaseXcodeExtensionToDebugApp = pointReleaseXcodeExtensionToDebugApp;
    KeychainValues known;
    if (reuseKnownKeys) {
        std::lock_guard lock(mutex_);
        known = knownKeychainValues_;
    }
    KeychainValues found;
    auto itemsInUse = applyStoredAPIKeys(settings, known, found);

    std::lock_guard lock(mutex_);
    keychainItemsInUse_ = std::move(itemsInUse);
    knownKeychainValues_ = std::move(found);
    if (file.exists) {
        // After our own save the file usually gives back what was written:
        // the baseline then stays as it is, with no copy of the record.
        const bool sameAsBaseline = complete && fileBaseline_ && fileBaseline_->bytesReadInFull == file.bytes &&
                                    fileBaseline_->settings == settings;
        if (!sameAsBaseline) {
            fileBaseline_ = std::make_shared<const FileBaseline>(
                FileBaseline{settings, complete ? std::move(file.bytes) : std::nullopt});
        }
        if (!complete) earlierReadFailed_ = true;
    } else if (isHostApp_) {
        fileBaseline_ = std::make_shared<const FileBaseline>(FileBaseline{settings, std::nullopt});
    }
    return {std::move(settings), false};
}

SettingsStorage::FileRead SettingsStorage::readSettingsFile(bool logFailure) {
    const auto& location = *settingsFileLocation_;
    std::optional<AnyError> failure;
    try {
        std::string bytes = fileManager_->readData(location);
        if (bytes.size() > maximumFileSize) {
            throw PosixError(EFBIG, "read", location, fmt::format("it is larger than {} MiB", maximumFileSize >> 20));
        }
        return {true, std::move(bytes), std::nullopt};
    } catch (const PosixError& error) {
        if (error.code() == ENOENT) return {};
        failure = AnyError::current();
    } catch (const std::exception&) {
        failure = AnyError::current();
    }
    if (logFailure) defaultLogger()->error("Failed to read the settings file", *failure);
    return {true, std::nullopt, std::move(failure)};
}

std::optional<ExternalSettings> SettingsStorage::readExternalSettings(const std::string& bytes, bool logFailure,
                                                                      bool& complete) {
    complete = false;
    ExternalSettings external;
    JSONDecoder decoder;
    UnreadableMemberCounter unreadableMembers(decoder);
    try {
        // Only the file's bytes are worth keeping parsed; the copy is read once.
        auto document = isHostApp_ ? parsedFileContent(bytes)
                                   : std::make_shared<const nlohmann::ordered_json>(parseJSON(bytes));
        external = decoder.decodeFromJSON<ExternalSettings>(*document);
    } catch (const std::exception&) {
        if (logFailure) defaultLogger()->error("Failed to decode external settings", AnyError::current());
        return std::nullopt;
    }
    complete = unreadableMembers.count() == 0;
    return external;
}

std::optional<ExternalSettings> SettingsStorage::readBackWritten(const std::shared_ptr<const WrittenExternal>& written,
                                                                 bool logFailure, bool& complete) {
    complete = false;
    std::shared_ptr<const WrittenExternal> verified;
    {
        std::lock_guard lock(mutex_);
        verified = verifiedWrite_;
    }
    // Members that hold the values of a write that read back as written,
    // and that the file holds as that write's file did, read the same.
    std::array<bool, ExternalSettings::memberNames.size()> known{};
    if (verified == written) {
        known.fill(true);
    } else if (verified) {
        std::array<bool, ExternalSettings::memberNames.size()> compared{};
        for (std::size_t member = 0; member < compared.size(); ++member) {
            compared[member] = verified->membersInFile[member] == written->membersInFile[member];
        }
        known = ExternalSettings::sameMembers(verified->external, written->external, compared);
        for (std::size_t member = 0; member < known.size(); ++member) known[member] = known[member] && compared[member];
    }
    ExternalSettings external;
    JSONDecoder decoder;
    UnreadableMemberCounter unreadableMembers(decoder);
    try {
        // The members to read, as the file holds them (the bytes are those
        // written from this encoding); the preferred providers are read with
        // the provider settings.
        nlohmann::ordered_json document = nlohmann::ordered_json::object();
        constexpr std::size_t preferred = *ExternalSettings::memberIndex("preferedProviders");
        constexpr std::size_t providers = *ExternalSettings::memberIndex("llmProviderSettings");
        for (std::size_t member = 0; member < known.size(); ++member) {
            const bool read = !known[member] || (member == preferred && !known[providers]);
            if (!read || !written->membersInFile[member]) continue;
            const auto name = ExternalSettings::memberNames[member];
            if (auto value = written->encoded->memberDocument(name)) document[std::string(name)] = std::move(*value);
        }
        external = ExternalSettings::decode(Decoder(document, {}, decoder.userInfo), written->external, known);
    } catch (const std::exception&) {
        if (logFailure) defaultLogger()->error("Failed to decode external settings", AnyError::current());
        return std::nullopt;
    }
    complete = unreadableMembers.count() == 0;
    if (complete && verified != written) {
        std::array<bool, ExternalSettings::memberNames.size()> read{};
        for (std::size_t member = 0; member < read.size(); ++member) read[member] = !known[member];
        const auto same = ExternalSettings::sameMembers(external, written->external, read);
        if (std::all_of(same.begin(), same.end(), [](bool member) { return member; })) {
            std::lock_guard lock(mutex_);
            verifiedWrite_ = written;
        }
    }
    return external;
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
    KeychainValues found;
    auto itemsInUse = applyStoredAPIKeys(*settings, {}, found);
    settings->pointReleaseXcodeExtensionToDebugApp =
        sharedUserDefaults_->boolValue(SharedKeys::pointReleaseXcodeExtensionToDebugApp);
    std::lock_guard lock(mutex_);
    keychainItemsInUse_ = std::move(itemsInUse);
    knownKeychainValues_ = std::move(found);
    // The legacy record replaces what the file holds; it was not read from it.
    fileBaseline_.reset();
    return settings;
}

std::set<std::string> SettingsStorage::applyStoredAPIKeys(Settings& settings, const KeychainValues& known,
                                                          KeychainValues& found) const {
    using Outcome = SecuredValueLookup::Outcome;
    std::set<std::string> itemsInUse;
    settings.modifyLlmProviderSettings([&](Settings::ProviderSettings& providers) {
        for (const AIProvider& provider : AIProvider::allCases()) {
            auto entry = providers.find(provider);
            if (entry == providers.end() || !entry->second.apiKey) continue;
            const std::string item = keychainAccount(provider);
            // Only the item's own name stands for a key this store wrote.
            if (auto key = known.find(item); key != known.end() && *entry->second.apiKey == item) {
                entry->second.apiKey = key->second;
                found.insert(*key);
                itemsInUse.insert(item);
                continue;
            }
            // Always the provider's own item: the stored text only says that
            // there is a key, it never picks which item is read.
            SecuredValueLookup lookup = sharedUserDefaults_->lookUpSecuredValue(item);
            switch (lookup.outcome) {
                case Outcome::found:
                    found.insert_or_assign(item, lookup.value);
                    entry->second.apiKey = std::move(lookup.value);
                    itemsInUse.insert(item);
                    break;
                case Outcome::notFound:
                    // Ollama had no item once, so its key was kept as written;
                    // it stays the key until a save moves it to the keychain.
                    if (!provider.keychainKey() && *entry->second.apiKey != item) break;
                    providers.erase(entry);
                    break;
                case Outcome::unavailable:
                    // Unknown, not gone: keep the provider, and its item.
                    entry->second.apiKey = securedValuePlaceholder(item);
                    itemsInUse.insert(item);
                    break;
                case Outcome::notHostApp:
                    entry->second.apiKey = securedValuePlaceholder(item);
                    break;
            }
        }
    });
    return itemsInUse;
}

// ---- Persist ----

void SettingsStorage::persist(Settings value) {
    assert(MainQueue::main().isMainThread());
    if (!isHostApp_ || !settingsFileLocation_) {
        defaultLogger()->error(kNoFileLocationMessage);
        throw AppError(std::string(kNoFileLocationMessage));
    }
    write(plan(std::move(value)));
}

SettingsStorage::Plan SettingsStorage::plan(Settings requested) {
    Plan plan;
    plan.value = std::move(requested);
    std::set<std::string> itemsInUse;
    KeychainValues known;
    std::shared_ptr<const FileBaseline> baseline;
    bool keepCopy = false;
    {
        std::lock_guard lock(mutex_);
        itemsInUse = keychainItemsInUse_;
        known = knownKeychainValues_;
        baseline = fileBaseline_;
        keepCopy = earlierReadFailed_;
    }

    // A file that exists but cannot be read fails the persist: its content
    // would be lost. A file this store has read or written is read straight
    // away, and whether it exists asked only when that read fails.
    std::optional<std::string> existing;
    const std::string location = settingsFileLocation_->string();
    const bool likelyThere = baseline && baseline->bytesReadInFull;
    if (likelyThere || fileManager_->fileExists(location)) {
        FileRead file = readSettingsFile(false);
        if (file.failure && (!likelyThere || fileManager_->fileExists(location))) file.failure->rethrow();
        existing = std::move(file.bytes);
    }
    if (existing && baseline && baseline->bytesReadInFull != existing) {
        // Bytes this store never read in full: our changes go onto what they
        // hold. Bytes that are no JSON object are copied aside below.
        bool complete = false;
        if (auto stored = readExternalSettings(*existing, false, complete)) {
            const Settings& requested = plan.value;
            const bool pointRelease = requested.pointReleaseXcodeExtensionToDebugApp;
            Settings theirs = makeSettings(std::move(*stored), InternalSettings::from(requested));
            KeychainValues foundInTheirs;
            itemsInUse.merge(applyStoredAPIKeys(theirs, {}, foundInTheirs));
            auto merged = mergedChanges(ExternalSettings::from(baseline->settings),
                                              ExternalSettings::from(requested), ExternalSettings::from(theirs));
            Settings value = makeSettings(std::move(merged), InternalSettings::from(requested));
            value.pointReleaseXcodeExtensionToDebugApp = pointRelease;
            plan.value = std::move(value);
        }
        if (!complete) keepCopy = true;
    }

    // The stored forms carry item names in place of the keys. They are made
    // from the record, and only their own copy of the provider map is
    // changed: the change keeps every entry, so the preferred providers that
    // `from` kept are still the ones to keep.
    plan.written->external = ExternalSettings::from(plan.value);
    const ExternalSettings& external = plan.written->external;
    {
        Settings::ProviderSettings& providers = plan.written->external.llmProviderSettings;
        for (const AIProvider& provider : AIProvider::allCases()) {
            auto entry = providers.find(provider);
            const bool hasKey = entry != providers.end() && entry->second.apiKey;
            const std::string item = keychainAccount(provider);
            if (hasKey) {
                // A key that could not be read stays in its item untouched;
                // one the item is known to hold costs no keychain call.
                const std::string& key = *entry->second.apiKey;
                const auto stored = known.find(item);
                if (!isSecuredValuePlaceholder(key) && (stored == known.end() || stored->second != key)) {
                    plan.keychainChanges.push_back({item, key});
                }
                entry->second.apiKey = item;
            } else if (itemsInUse.contains(item)) {
                plan.keychainChanges.push_back({item, std::nullopt});
            }
        }
    }

    plan.internalBytes = JSONEncoder::sortingKeys().encode(InternalSettings::from(plan.value));
    // Encoded once: the file and the copy for the other processes are both
    // written from it. The servers' part is encoded only when their map is
    // not the one of the last persist.
    if (!encodedServers_ || &encodedServers_->servers.get() != &external.mcpServers.get()) {
        encodedServers_.reset();
        try {
            encodedServers_ = EncodedServers{external.mcpServers, ExternalSettings::encodeMCPServers(*external.mcpServers)};
        } catch (const std::exception&) {
            // Encoded with the rest below, so that the failure names its
            // place in the file.
        }
    }
    const EncodedJSON encoded = externalSettingsEncoder(false).encodeOnce(
        ExternalSettingsToWrite{external, encodedServers_ ? &encodedServers_->encoding : nullptr});
    plan.fileBytes = settingsFileContent(encoded, existing, baseline, plan);
    if (plan.fileBytes.size() > maximumFileSize) {
        throw AppError(fmt::format("The settings would take more than {} MiB, more than a settings file may hold",
                                   maximumFileSize >> 20));
    }
    if (keepCopy && existing && !isBlank(*existing)) plan.unreadableFileContent = existing;
    try {
        plan.sandboxCopy = encoded.text();
    } catch (const std::exception&) {
        plan.sandboxCopyFailure = AnyError::current();
    }
    return plan;
}

// A new file holds the members that differ from their defaults. An existing
// one is merged: members the record does not know stay, members it knows take
// their new values where the file had them, and members that the record no
// longer writes at all go. (A new file is the merge into an empty one.)
std::string SettingsStorage::settingsFileContent(const EncodedJSON& encoded,
                                                 const std::optional<std::string>& existing,
                                                 const std::shared_ptr<const FileBaseline>& baseline, Plan& plan) {
    using Json = nlohmann::ordered_json;
    const auto knownIndex = &ExternalSettings::memberIndex;
    // What the file holds: which of the known members, and the others.
    bool hasBase = false;
    std::array<bool, ExternalSettings::memberNames.size()> inBase{};
    std::shared_ptr<const Json> otherMembers;
    if (existing && baseline && baseline->written && baseline->bytesReadInFull == existing) {
        // Bytes this store wrote: known from their write, not parsed again.
        hasBase = true;
        inBase = baseline->written->membersInFile;
        otherMembers = baseline->written->otherMembers;
    } else if (existing) {
        std::shared_ptr<const Json> document;
        try {
            document = parsedFileContent(*existing);
        } catch (const std::exception&) {
        }
        if (document && document->is_object()) {
            hasBase = true;
            auto others = std::make_shared<Json>(Json::object());
            for (const auto& [name, member] : document->items()) {
                if (auto index = knownIndex(name)) {
                    inBase[*index] = true;
                } else {
                    (*others)[name] = member;
                }
            }
            otherMembers = std::move(others);
        } else if (!isBlank(*existing)) {
            // Nothing to merge into: the file is copied aside first.
            plan.unreadableFileContent = existing;
        }
    }
    if (!otherMembers) otherMembers = std::make_shared<const Json>(Json::object());

    const auto holdingDefaults = plan.written->external.membersHoldingDefaults();
    auto& inFile = plan.written->membersInFile;
    // Every member the encoder writes is a known one.
    auto keep = [&](std::string_view name) {
        const auto index = knownIndex(name);
        if (!index) return true;
        const bool kept = (hasBase && inBase[*index]) || !holdingDefaults[*index];
        inFile[*index] = kept;
        return kept;
    };
    std::string content = encoded.objectText({.prettyPrinted = true, .sortedKeys = true}, keep, *otherMembers);
    plan.written->encoded = encoded;
    plan.written->otherMembers = std::move(otherMembers);
    return content;
}

// The file first, then the shared suite, then the keychain: each step is
// taken only when the ones before it held.
void SettingsStorage::write(Plan plan) {
    const auto& location = *settingsFileLocation_;
    createSettingsFolder();
    if (plan.unreadableFileContent) keepCopyOfUnreadableFile(*plan.unreadableFileContent);

    std::vector<KeyedValue> suiteValues{{SettingsStorageKeys::internalSettings, asData(plan.internalBytes)}};
    if (plan.sandboxCopy) {
        suiteValues.push_back({SettingsStorageKeys::externalSettingsForSandboxedProcesses, asData(*plan.sandboxCopy)});
    } else {
        // The other processes keep the previous copy.
        defaultLogger()->error("Failed to save settings for sandboxed processes", *plan.sandboxCopyFailure);
    }
    suiteValues.push_back(
        {SharedKeys::pointReleaseXcodeExtensionToDebugApp, plan.value.pointReleaseXcodeExtensionToDebugApp});
    suiteValues.push_back({SettingsStorageKeys::defaultLogLevel, std::string(name(plan.value.defaultLogLevel))});
    suiteValues.push_back({SettingsStorageKeys::enableDiskLogging, plan.value.enableDiskLogging});

    // Replaced, never rewritten in place: a crash leaves the old file or the
    // new. The file goes in the suite's write, renamed ahead of it, so the two
    // share their waits for the disk; a suite that cannot be written leaves
    // the file replaced all the same.
    const FileReplacement file{location, plan.fileBytes};
    const bool stored = sharedUserDefaults_->replaceFilesAndStoreValues({&file, 1}, suiteValues);
    const auto written = std::make_shared<const FileBaseline>(
        FileBaseline{std::move(plan.value), std::move(plan.fileBytes), std::move(plan.written)});
    {
        std::lock_guard lock(mutex_);
        fileBaseline_ = written;
        earlierReadFailed_ = false;
        // The bytes written are known from their write; the file as parsed
        // before is of no more use.
        lastFile_.reset();
    }
    if (!stored) throw AppError("Could not store the settings in the shared user defaults");

    // A key that cannot be saved fails the persist (the value stays in memory).
    for (const auto& change : plan.keychainChanges) {
        {
            // Until the call returns the item may hold either key.
            std::lock_guard lock(mutex_);
            knownKeychainValues_.erase(change.item);
        }
        if (change.key) {
            sharedUserDefaults_->securelySave(*change.key, change.item);
            std::lock_guard lock(mutex_);
            keychainItemsInUse_.insert(change.item);
            knownKeychainValues_.insert_or_assign(change.item, *change.key);
        } else {
            sharedUserDefaults_->removeSecuredValue(change.item);
            std::lock_guard lock(mutex_);
            keychainItemsInUse_.erase(change.item);
        }
    }
}

// The host app is the only writer of these keys, so the process's copy of the
// suite tells whether a write would change anything; an unchanged value is
// not written again.
bool SettingsStorage::storeIfChanged(PropertyListValue value, std::string_view key) {
    if (sharedUserDefaults_->object(key) == value) return true;
    return sharedUserDefaults_->storeValue(std::optional<PropertyListValue>(std::move(value)), key);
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

// Made private when missing; an existing folder open to others is made
// private too, since the file it holds carries tokens.
void SettingsStorage::createSettingsFolder() {
    const fs::path folder = settingsFileLocation_->parent_path();
    // One look at the folder answers both questions when it is there.
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if ((error || !fs::exists(status)) && !fileManager_->fileExists(folder.string())) {
        fileManager_->createDirectory(folder, true, FileAttributes{.posixPermissions = kOwnerOnlyFolder});
        return;
    }
    const fs::perms mode = status.permissions();
    if (error || (mode & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none) return;
    fileManager_->setAttributes(FileAttributes{.posixPermissions = kOwnerOnlyFolder}, folder.string());
    defaultLogger()->log(fmt::format("The settings folder {} was open to other users; it is now private (0700)",
                                     folder.string()));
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
    defaultLogger()->error(fmt::format("The settings file could not be read in full; kept a copy of it at {}",
                                       copy.string()));
}

// ---- Legacy ----

bool SettingsStorage::hasLegacySettings() const {
    return sharedUserDefaults_->object(SettingsStorageKeys::appWideSettings).has_value();
}

void SettingsStorage::removeLegacySettings() { sharedUserDefaults_->removeObject(SettingsStorageKeys::appWideSettings); }

}  // namespace tolvane
