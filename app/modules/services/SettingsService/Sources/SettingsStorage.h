#pragma once
// The stored places of the settings and the two operations on them: the load,
// which builds a `Settings` from all of them, and the persist, which writes a
// `Settings` to all of them.
//
// Places: the settings file ".kiv/settings.json" in the home folder (host app
// only), the shared-suite values "internalSettings",
// "externalSettingsForSandboxedProcesses", the three mirrored keys, the
// legacy "appWideSettings", and one keychain item per provider. Other processes read the external part from the shared-suite
// copy that the host app keeps.
//
// API keys: in memory a provider's `apiKey` is the key itself; the stored
// forms hold the keychain item's name instead (Ollama's item follows the
// others' naming). A key that could not be read (keychain unavailable, or not
// the host app) is held as the secured-value placeholder, which a persist
// never stores and never takes as a removal. A keychain item is removed only
// when the value being persisted drops the key of a provider whose item the
// last load or persist had in use.
//
// Reading the file: regular files of at most 16 MiB only; anything else is a
// logged error naming the path, and the load goes on with the defaults.
// The copy for the other processes is the file's bytes after a load, and the
// compact encoding of the known settings after a save.
//
// The persist encodes and merges everything before its first write, so a
// failure before then leaves every place as it was; outside the host app it
// fails before writing anything. It then writes the file, then the shared
// suite's keys, then the keychain items, and stops at the first failure. The
// file is replaced in the suite's own write, renamed ahead of the suite
// (FileSystem's `replaceFiles`: owner-only temporaries, fsync, rename, folder
// fsync, the two sharing their waits for the disk; through a symbolic link
// into its target's folder) in a folder made 0700; an existing ".kiv" open to others is
// made private, logged. When the file's bytes are not those this store last
// read in full or wrote (edited by hand, or caught half-written by the load),
// the persist reads the file again and applies only the changes the value
// makes to what the store last read, so nothing it never saw is overwritten.
// Whenever a read of the file has failed (not JSON, a member unreadable, or
// unreadable itself) since the last save, the file is copied beside it (name
// with the time, logged) before it is replaced.
//
// Thread safety: `load` may run on any thread; `persist` and the legacy
// operations run on the main thread. The few facts kept between calls sit
// under a lock of their own.
#include "FoundationInterfaces.h"
#include "SettingsServiceInterface.h"
#include "StoredSettings.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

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
    // The load that follows this store's own persist: keys the store knows its
    // items hold (read by the last load, or saved since) are taken as they
    // are, so only the other items cost a keychain round trip.
    Loaded reloadAfterPersist();

    // Writes `value` to every place. Throws the first failure (the step that
    // failed and those after it have written nothing). Main thread only.
    void persist(Settings value);

    // Whether "appWideSettings" is still stored, and its removal.
    bool hasLegacySettings() const;
    void removeLegacySettings();

    bool isHostApp() const { return isHostApp_; }
    const std::optional<std::filesystem::path>& settingsFileLocation() const { return settingsFileLocation_; }

private:
    struct Plan;
    struct WrittenExternal;

    // The largest settings file read or written.
    static constexpr std::size_t maximumFileSize = std::size_t{16} << 20;

    struct FileRead;
    // Reads the settings file; a missing file has no bytes, a file that
    // cannot be read is logged (`logFailure`) and has none either.
    FileRead readSettingsFile(bool logFailure);
    // The external part the bytes hold; none when they are not a JSON object
    // (logged when `logFailure`). `complete` tells whether every member could
    // be read.
    std::optional<ExternalSettings> readExternalSettings(const std::string& bytes, bool logFailure, bool& complete);
    // `readExternalSettings` for the file's bytes when they are those
    // `written` was encoded into: read from that encoding, not parsed again.
    std::optional<ExternalSettings> readBackWritten(const std::shared_ptr<const WrittenExternal>& written,
                                                    bool logFailure, bool& complete);
    std::optional<Settings> loadLegacySettings();
    using KeychainValues = std::map<std::string, std::string, std::less<>>;
    Loaded load(bool reuseKnownKeys);
    // Puts the keys from the keychain in place of their item names; returns
    // the items that hold (or may hold) a key. Items in `known` are not asked
    // for again; every key found or reused is added to `found`.
    std::set<std::string> applyStoredAPIKeys(Settings& settings, const KeychainValues& known,
                                             KeychainValues& found) const;
    Plan plan(Settings requested);
    // The file's bytes: `encoded` (the external part with every member)
    // merged into what the file holds.
    struct FileBaseline;
    std::string settingsFileContent(const EncodedJSON& encoded, const std::optional<std::string>& existing,
                                    const std::shared_ptr<const FileBaseline>& baseline, Plan& plan);
    void write(Plan plan);
    void createSettingsFolder();
    void keepCopyOfUnreadableFile(const std::string& content);
    // Stores the value unless the suite holds it; false when the suite does
    // not hold it afterwards (its write failed).
    bool storeIfChanged(PropertyListValue value, std::string_view key);
    // The file's bytes parsed, from the last read when they are the same
    // bytes. Throws when they are not JSON.
    std::shared_ptr<const nlohmann::ordered_json> parsedFileContent(const std::string& bytes);

    const std::shared_ptr<FileManagerI> fileManager_;
    const std::shared_ptr<UserDefaultsI> sharedUserDefaults_;
    const bool isHostApp_;
    const std::optional<std::filesystem::path> settingsFileLocation_;

    mutable std::mutex mutex_;
    // Keychain items that the last load found (or could not read) and that
    // persists have saved since: the only ones a persist may remove.
    std::set<std::string> keychainItemsInUse_;
    // What the keychain items hold as far as this store knows: read by the
    // last load or saved since. A persist writes only the keys that differ;
    // an item whose save failed is unknown again.
    KeychainValues knownKeychainValues_;
    // The external part a persist encoded, its encoding, and the file
    // written from it: the known members the file holds (by `memberNames`
    // index), and the members it holds that the record does not know.
    struct WrittenExternal {
        ExternalSettings external;
        std::optional<EncodedJSON> encoded;
        std::array<bool, ExternalSettings::memberNames.size()> membersInFile{};
        std::shared_ptr<const nlohmann::ordered_json> otherMembers;
    };
    // The last written external part that read back from its file as it was
    // written, every member read. A later write's members that hold the same
    // values, and are in its file as they were in that one, read back the
    // same: only the others are read from the file.
    std::shared_ptr<const WrittenExternal> verifiedWrite_;
    // What the record in memory was made from: the settings the last load of
    // the file gave (or the last persist wrote), and the file's bytes when
    // they were read in full (or written). None after a legacy load.
    struct FileBaseline {
        Settings settings;
        std::optional<std::string> bytesReadInFull;
        // Set by a persist: the external part it encoded into those bytes.
        std::shared_ptr<const WrittenExternal> written;
    };
    // Shared, so a persist or load reads it without copying the record.
    std::shared_ptr<const FileBaseline> fileBaseline_;
    // A read of the file has failed since the last save: the next save keeps
    // a copy of the file before replacing it.
    bool earlierReadFailed_ = false;
    // The settings file as last read, parsed (none once it is replaced).
    struct ParsedFile {
        std::string bytes;
        std::shared_ptr<const nlohmann::ordered_json> document;
    };
    std::optional<ParsedFile> lastFile_;
    // The MCP servers' encoding from the last persist, with the map it was
    // made from; the encoding keeps their texts in the file's and the copy's
    // forms once written. Reused while the value persisted holds that very
    // map (its shared copy, not an equal one): a shared map never changes,
    // and the copy held here keeps its address from going to another map.
    // Touched only by `plan`, so only by `persist`, which runs on the main
    // thread.
    struct EncodedServers {
        CopyOnWrite<Settings::MCPServers> servers;
        EncodedJSON encoding;
    };
    std::optional<EncodedServers> encodedServers_;
};

}  // namespace tolvane
