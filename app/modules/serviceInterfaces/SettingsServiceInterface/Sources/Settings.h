#pragma once
// The user's settings: one plain value; a change to a copy never shows in
// another. The MCP server map is shared by the copies until one of them
// changes it (`CopyOnWrite`), so copying the record copies no server; it is
// read through `mcpServers()` and written through `setMcpServers` and
// `modifyMcpServers`.
//
// Invariant: `preferedProviders` names only providers that have an entry in
// `llmProviderSettings`. The record enforces it at construction and after
// every write of `llmProviderSettings`, which is why that field is reached
// through `llmProviderSettings()`, `setLlmProviderSettings` and
// `modifyLlmProviderSettings` rather than directly. Writing
// `preferedProviders` itself stores the map unchanged.
//
// The record has no default value of its own: the settings store builds the
// default from the defaults of the two stored forms. Its JSON form lives with
// the store.
#include "CopyOnWrite.h"
#include "LLMFoundation.h"
#include "LoggingServiceInterface.h"
#include "MCPServerConfiguration.h"
#include "SettingsEnumerations.h"
#include "SettingsRecords.h"
#include "Shortcuts.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

class Settings {
public:
    using AIProviderSettings = tolvane::AIProviderSettings;
    using ChatModeConfiguration = tolvane::ChatModeConfiguration;
    using ToolPreference = tolvane::ToolPreference;
    using KeyboardShortcut = tolvane::KeyboardShortcut;
    using KeyboardShortcutKey = tolvane::KeyboardShortcutKey;
    using ProviderSettings = std::map<AIProvider, AIProviderSettings>;
    // Keyed by server name.
    using MCPServers = std::map<std::string, MCPServerConfiguration>;

    // The arguments in this order, which is not the order of the fields.
    Settings(bool pointReleaseXcodeExtensionToDebugApp, bool allowAnonymousAnalytics,
             bool automaticallyCheckForUpdates, bool automaticallyUpdateXcodeSettings, FileEditMode fileEditMode,
             std::map<std::string, AIProvider> preferedProviders, ProviderSettings llmProviderSettings,
             std::vector<std::string> enabledModels, std::map<std::string, LLMReasoningSetting> reasoningModels,
             std::map<std::string, ChatModeConfiguration> chatModeConfigurations,
             std::vector<std::string> knownToolReferenceIds, std::vector<ToolPreference> toolPreferences,
             KeyboardShortcuts keyboardShortcuts, std::vector<UserDefinedXcodeShortcut> userDefinedXcodeShortcuts,
             CopyOnWrite<MCPServers> mcpServers, LogLevel defaultLogLevel,
             bool enableDiskLogging, std::optional<std::string> codeCompletionProviderId, bool enableCodeCompletion,
             std::int64_t codeCompletionDebounceMs,
             MultiLineCodeCompletionDisplayMode multiLineCodeCompletionDisplayMode, bool queueMessagesWhileStreaming);

    bool allowAnonymousAnalytics;
    bool pointReleaseXcodeExtensionToDebugApp;
    bool automaticallyCheckForUpdates;
    bool automaticallyUpdateXcodeSettings;
    FileEditMode fileEditMode;
    std::map<std::string, AIProvider> preferedProviders;
    std::map<std::string, LLMReasoningSetting> reasoningModels;
    std::vector<std::string> enabledModels;
    // Keyed by chat-mode identifier.
    std::map<std::string, ChatModeConfiguration> chatModeConfigurations;
    std::vector<std::string> knownToolReferenceIds;
    std::vector<ToolPreference> toolPreferences;
    KeyboardShortcuts keyboardShortcuts;
    std::vector<UserDefinedXcodeShortcut> userDefinedXcodeShortcuts;
    std::optional<std::string> codeCompletionProviderId;
    bool enableCodeCompletion;
    std::int64_t codeCompletionDebounceMs;
    MultiLineCodeCompletionDisplayMode multiLineCodeCompletionDisplayMode;
    bool queueMessagesWhileStreaming;
    LogLevel defaultLogLevel;
    bool enableDiskLogging;

    const ProviderSettings& llmProviderSettings() const { return llmProviderSettings_; }
    // Stores the map, then drops the preferred providers it does not configure.
    void setLlmProviderSettings(ProviderSettings settings);
    // Changes the map in place, then filters the preferred providers once.
    template <typename Change>
    void modifyLlmProviderSettings(Change&& change) {
        std::forward<Change>(change)(llmProviderSettings_);
        filterPreferedProviders();
    }

    const MCPServers& mcpServers() const { return *mcpServers_; }
    // The map as the copies share it: passing it on copies no server.
    const CopyOnWrite<MCPServers>& sharedMcpServers() const { return mcpServers_; }
    void setMcpServers(CopyOnWrite<MCPServers> servers) { mcpServers_ = std::move(servers); }
    // Changes a copy of the map, which this record then holds alone.
    template <typename Change>
    void modifyMcpServers(Change&& change) {
        mcpServers_.modify(std::forward<Change>(change));
    }

    // The first preference for exactly this identifier, if any.
    std::optional<ToolPreference> toolPreference(std::string_view toolReferenceId) const;
    // Updates the first preference for the identifier in place, or appends one.
    void setToolPreference(std::string_view toolReferenceId, bool alwaysApprove);
    // False when there is no preference for the identifier.
    bool shouldAlwaysApprove(std::string_view toolReferenceId) const;

    // Field by field, the API keys included.
    friend bool operator==(const Settings&, const Settings&) = default;

private:
    void filterPreferedProviders();

    ProviderSettings llmProviderSettings_;
    CopyOnWrite<MCPServers> mcpServers_;
};

}  // namespace tolvane
