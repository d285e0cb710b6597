/*
 * Keeps the settings record's rule that every preferred provider is configured, and looks up tool
 * approval preferences. The constructor and the provider-settings setter both store the provider
 * map first and then call filterPreferedProviders, which deletes preferred entries whose provider
 * is not a key of that map. Tool preferences live in a vector searched front to back, so each
 * lookup and update acts on the first entry with a matching identifier.
 */
#include "Settings.h"

#include <algorithm>

namespace tolvane {

Settings::Settings(bool pointReleaseXcodeExtensionToDebugApp, bool allowAnonymousAnalytics,
                   bool automaticallyCheckForUpdates, bool automaticallyUpdateXcodeSettings,
                   FileEditMode fileEditMode, std::map<std::string, AIProvider> preferedProviders,
                   ProviderSettings llmProviderSettings, std::vector<std::string> enabledModels,
                   std::map<std::string, LLMReasoningSetting> reasoningModels,
                   std::map<std::string, ChatModeConfiguration> chatModeConfigurations,
                   std::vector<std::string> knownToolReferenceIds, std::vector<ToolPreference> toolPreferences,
                   KeyboardShortcuts keyboardShortcuts,
                   std::vector<UserDefinedXcodeShortcut> userDefinedXcodeShortcuts,
                   CopyOnWrite<MCPServers> mcpServers, LogLevel defaultLogLevel,
                   bool enableDiskLogging, std::optional<std::string> codeCompletionProviderId,
                   bool enableCodeCompletion, std::int64_t codeCompletionDebounceMs,
                   MultiLineCodeCompletionDisplayMode multiLineCodeCompletionDisplayMode,
                   bool queueMessagesWhileStreaming)
    : allowAnonymousAnalytics(allowAnonymousAnalytics),
      pointReleaseXcodeExtensionToDebugApp(pointReleaseXcodeExtensionToDebugApp),
      automaticallyCheckForUpdates(automaticallyCheckForUpdates),
      automaticallyUpdateXcodeSettings(automaticallyUpdateXcodeSettings),
      fileEditMode(fileEditMode),
      preferedProviders(std::move(preferedProviders)),
      reasoningModels(std::move(reasoningModels)),
      enabledModels(std::move(enabledModels)),
      chatModeConfigurations(std::move(chatModeConfigurations)),
      knownToolReferenceIds(std::move(knownToolReferenceIds)),
      toolPreferences(std::move(toolPreferences)),
      keyboardShortcuts(std::move(keyboardShortcuts)),
      userDefinedXcodeShortcuts(std::move(userDefinedXcodeShortcuts)),
      codeCompletionProviderId(std::move(codeCompletionProviderId)),
      enableCodeCompletion(enableCodeCompletion),
      codeCompletionDebounceMs(codeCompletionDebounceMs),
      multiLineCodeCompletionDisplayMode(multiLineCodeCompletionDisplayMode),
      queueMessagesWhileStreaming(queueMessagesWhileStreaming),
      defaultLogLevel(defaultLogLevel),
      enableDiskLogging(enableDiskLogging),
      llmProviderSettings_(std::move(llmProviderSettings)),
      mcpServers_(std::move(mcpServers)) {
    // Runs in the body, after every member is initialized, so the filter sees both maps. For
    // example, preferred {"a": P, "b": Q} with settings that configure only P leaves {"a": P}.
    filterPreferedProviders();
}

void Settings::setLlmProviderSettings(ProviderSettings settings) {
    // The new map is stored before filtering so the filter checks against it rather than the old
    // one.
    llmProviderSettings_ = std::move(settings);
    filterPreferedProviders();
}

void Settings::filterPreferedProviders() {
    // Tests each entry's provider, not its key, against the keys of the provider map; a configured
    // provider counts even when all of its optional settings are absent.
    std::erase_if(preferedProviders,
                  [this](const auto& entry) { return !llmProviderSettings_.contains(entry.second); });
}

std::optional<ToolPreference> Settings::toolPreference(std::string_view toolReferenceId) const {
    // Linear scan; the result is a copy, so changing it does not change the record.
    auto found = std::find_if(toolPreferences.begin(), toolPreferences.end(),
                              [&](const ToolPreference& preference) { return preference.toolReferenceId() == toolReferenceId; });
    if (found == toolPreferences.end()) return std::nullopt;
    return *found;
}

void Settings::setToolPreference(std::string_view toolReferenceId, bool alwaysApprove) {
    auto found = std::find_if(toolPreferences.begin(), toolPreferences.end(),
                              [&](const ToolPreference& preference) { return preference.toolReferenceId() == toolReferenceId; });
    // Only the first match is changed; later entries with the same identifier stay as they are,
    // but lookups never reach them.
    if (found != toolPreferences.end()) {
        found->alwaysApprove = alwaysApprove;
    } else {
        toolPreferences.emplace_back(std::string(toolReferenceId), alwaysApprove);
    }
}

bool Settings::shouldAlwaysApprove(std::string_view toolReferenceId) const {
    // Reads through toolPreference, so it agrees with whichever entry setToolPreference last
    // wrote.
    auto preference = toolPreference(toolReferenceId);
    return preference && preference->alwaysApprove;
}

}  // namespace tolvane
