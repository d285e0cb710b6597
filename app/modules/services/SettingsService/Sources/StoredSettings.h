#pragma once
// The two stored forms of the settings and the names of the places they live.
//
// The record is never stored whole. `ExternalSettings` (fifteen fields) is the
// settings file ".kiv/settings.json" in the home folder, copied for the
// sandboxed processes into the shared suite; `InternalSettings` (the other
// seven) is the shared-suite value "internalSettings". Provider API keys live
// in the keychain; the stored forms hold the keychain item names instead.
//
// Both forms read every member on its own (`resilientlyDecodeIfPresent`): a
// member that is missing or unreadable keeps its default; only a document
// that is not an object fails. Plain values.
#include "Coding.h"
#include "FoundationInterfaces.h"
#include "SettingsServiceInterface.h"
#include "SharedValuesFoundation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class FileManagerI;

// Where the settings live in the shared suite, and the encoder option the
// external form reads.
struct SettingsStorageKeys {
    static constexpr std::string_view internalSettings = "internalSettings";
    static constexpr std::string_view externalSettingsForSandboxedProcesses = "externalSettingsForSandboxedProcesses";
    static constexpr std::string_view pointReleaseXcodeExtensionToDebugApp = SharedKeys::pointReleaseXcodeExtensionToDebugApp;
    static constexpr std::string_view defaultLogLevel = SettingsKeys::defaultLogLevel;
    static constexpr std::string_view enableDiskLogging = SettingsKeys::enableDiskLogging;
    // The whole record in its own coding; only read, to migrate it.
    static constexpr std::string_view appWideSettings = "appWideSettings";

    // Boolean encoder option (`JSONEncoder::userInfo`): leave out the members
    // of `ExternalSettings` that hold their defaults.
    static constexpr std::string_view doNotEncodeDefaultValues = "doNotEncodeDefaultValues";
    static constexpr std::string_view keychainAccountPrefix = "kiv-keychain-key-";
};

// The keychain account that keeps the provider's API key:
// "kiv-keychain-key-" followed by its `keychainKey`. A provider without one
// (Ollama) gets the name the others' keys follow, its identifier upper-cased
// with "_API_KEY" ("kiv-keychain-key-OLLAMA_API_KEY").
std::string keychainAccount(const AIProvider& provider);

// ".kiv/settings.json" under the home folder the file manager reports.
std::filesystem::path settingsFileLocation(FileManagerI& fileManager);

// The part of the settings kept in the settings file.
struct ExternalSettings {
    bool allowAnonymousAnalytics = true;
    bool automaticallyCheckForUpdates = true;
    bool automaticallyUpdateXcodeSettings = false;
    FileEditMode fileEditMode = FileEditMode::directIO;
    // Only providers that have an entry in `llmProviderSettings`; the builders
    // and the decoding keep it so.
    std::map<std::string, AIProvider> preferedProviders;
    Settings::ProviderSettings llmProviderSettings;
    std::map<std::string, LLMReasoningSetting> reasoningModels;
    std::vector<std::string> enabledModels;
    std::map<std::string, ChatModeConfiguration> chatModeConfigurations;
    std::vector<ToolPreference> toolPreferences;
    KeyboardShortcuts keyboardShortcuts;
    std::vector<UserDefinedXcodeShortcut> userDefinedXcodeShortcuts;
    // Shared with the record it was made from, and with the record made from it.
    CopyOnWrite<Settings::MCPServers> mcpServers;
    std::optional<std::string> codeCompletionProviderId;
    bool enableCodeCompletion = false;

    // The JSON members of this record, by name.
    static constexpr std::array<std::string_view, 15> memberNames{
        "allowAnonymousAnalytics", "automaticallyCheckForUpdates", "automaticallyUpdateXcodeSettings",
        "fileEditMode",            "preferedProviders",            "llmProviderSettings",
        "reasoningModels",         "enabledModels",                "chatModeConfigurations",
        "toolPreferences",         "keyboardShortcuts",            "userDefinedXcodeShortcuts",
        "mcpServers",              "codeCompletionProviderId",     "enableCodeCompletion"};
    // The index in `memberNames` of the member of that name; none for a name
    // that is not one of them.
    static constexpr std::optional<std::size_t> memberIndex(std::string_view name) {
        for (std::size_t index = 0; index < memberNames.size(); ++index) {
            if (memberNames[index] == name) return index;
        }
        return std::nullopt;
    }

    static const ExternalSettings& defaultValue();
    static ExternalSettings from(const Settings& settings);

    // Reads the option "doNotEncodeDefaultValues" from the encoder (off when
    // missing or not a Boolean); with it on, the members holding their
    // defaults are left out.
    // The MCP servers are written as `encodedServers` when given: an encoding
    // of this record's own map made earlier (`encodeMCPServers`).
    void encode(Encoder& encoder, const EncodedJSON* encodedServers = nullptr) const;
    // The map as `encode` writes it, once, for `encode` to take.
    static EncodedJSON encodeMCPServers(const Settings::MCPServers& servers);
    // By `memberNames` index: whether the member holds its default, so that
    // leaving defaults out leaves it out (chat-mode configurations that are
    // all empty count as none).
    std::array<bool, memberNames.size()> membersHoldingDefaults() const;
    static ExternalSettings decode(const Decoder& decoder);
    // As `decode`, but the members marked in `reused` (by `memberNames`
    // index) are taken from `earlier` rather than read: for a reader that
    // knows their JSON to be that `earlier` was read from in full. The
    // preferred providers are read again whenever the provider settings are.
    static ExternalSettings decode(const Decoder& decoder, const ExternalSettings& earlier,
                                   const std::array<bool, memberNames.size()>& reused);

    // By `memberNames` index: whether the two hold the same value there.
    // Members not marked in `compared` count as the same.
    static std::array<bool, memberNames.size()> sameMembers(const ExternalSettings& a, const ExternalSettings& b,
                                                            const std::array<bool, memberNames.size()>& compared);

    friend bool operator==(const ExternalSettings&, const ExternalSettings&) = default;
};

// The part of the settings kept in the shared suite under "internalSettings".
struct InternalSettings {
    bool pointReleaseXcodeExtensionToDebugApp = false;
    std::vector<std::string> knownToolReferenceIds;
    LogLevel defaultLogLevel = LogLevel::info;
    std::int64_t codeCompletionDebounceMs = 250;
    MultiLineCodeCompletionDisplayMode multiLineCodeCompletionDisplayMode =
        MultiLineCodeCompletionDisplayMode::expandCompletionOverExistingCodeWhenTriggered;
    bool queueMessagesWhileStreaming = true;
    bool enableDiskLogging = false;

    static const InternalSettings& defaultValue();
    static InternalSettings from(const Settings& settings);

    // Writes the debounce, the display mode and the queueing switch only when
    // they differ from their defaults; the encoder option is not consulted.
    void encode(Encoder& encoder) const;
    static InternalSettings decode(const Decoder& decoder);

    friend bool operator==(const InternalSettings&, const InternalSettings&) = default;
};

// The record made of the two parts; `preferedProviders` is filtered again.
Settings makeSettings(ExternalSettings external, const InternalSettings& internal);

// The settings a store starts from when nothing is stored.
Settings defaultSettings();

// An encoder for `ExternalSettings` with the option set as given.
JSONEncoder externalSettingsEncoder(bool doNotEncodeDefaultValues, JSONOutputFormatting formatting = {});

}  // namespace tolvane
