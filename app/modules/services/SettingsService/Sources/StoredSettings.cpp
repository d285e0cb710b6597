#include "StoredSettings.h"

#include "FoundationInterfaces.h"
#include "ResilientDecoding.h"
#include "internal/StoredSettingsCoding.h"

#include <cctype>

namespace tolvane {

namespace settings_detail {

Settings::ProviderSettings decodeProviderSettings(const KeyedDecodingContainer& members) {
    Settings::ProviderSettings providers;
    auto byId = resilientlyDecodeIfPresent<std::map<std::string, AIProviderSettings>>(members, "llmProviderSettings");
    if (!byId) return providers;
    for (auto& [id, settings] : *byId) {
        if (auto provider = AIProvider::fromRawValue(id)) providers.insert_or_assign(*provider, std::move(settings));
    }
    return providers;
}

std::map<std::string, AIProvider> decodePreferedProviders(const KeyedDecodingContainer& members,
                                                          const Settings::ProviderSettings& providers) {
    std::map<std::string, AIProvider> preferred;
    auto byKey = resilientlyDecodeIfPresent<std::map<std::string, std::string>>(members, "preferedProviders");
    if (!byKey) return preferred;
    for (const auto& [key, id] : *byKey) {
        auto provider = AIProvider::fromRawValue(id);
        if (provider && providers.contains(*provider)) preferred.insert_or_assign(key, *provider);
    }
    return preferred;
}

std::map<std::string, MCPServerConfiguration> decodeMCPServers(const KeyedDecodingContainer& members) {
    auto servers = resilientlyDecodeIfPresent<MCPServerConfigurations>(members, "mcpServers");
    return servers ? std::move(servers->configurations) : std::map<std::string, MCPServerConfiguration>{};
}

std::map<std::string, AIProviderSettings> providerSettingsById(const Settings::ProviderSettings& providers) {
    std::map<std::string, AIProviderSettings> byId;
    for (const auto& [provider, settings] : providers) byId.insert_or_assign(provider.id(), settings);
    return byId;
}

}  // namespace settings_detail

namespace {

void keepConfiguredPreferences(std::map<std::string, AIProvider>& preferred,
                               const Settings::ProviderSettings& providers) {
    std::erase_if(preferred, [&](const auto& entry) { return !providers.contains(entry.second); });
}

std::map<std::string, ChatModeConfiguration> withoutEmptyConfigurations(
    const std::map<std::string, ChatModeConfiguration>& configurations) {
    std::map<std::string, ChatModeConfiguration> kept;
    for (const auto& [mode, configuration] : configurations) {
        if (!configuration.isEmpty()) kept.insert_or_assign(mode, configuration);
    }
    return kept;
}

// Empty configurations carry nothing, so they are written only when nothing
// else would be, and never when defaults are left out.
std::optional<std::map<std::string, ChatModeConfiguration>> chatModeConfigurationsToWrite(
    const std::map<std::string, ChatModeConfiguration>& configurations, bool doNotEncodeDefaultValues) {
    auto kept = withoutEmptyConfigurations(configurations);
    if (!kept.empty()) return kept;
    if (!doNotEncodeDefaultValues && !configurations.empty()) return configurations;
    return std::nullopt;
}

}  // namespace

std::string keychainAccount(const AIProvider& provider) {
    std::string account(SettingsStorageKeys::keychainAccountPrefix);
    if (const auto& key = provider.keychainKey()) return account + *key;
    for (unsigned char c : provider.id()) account.push_back(static_cast<char>(std::toupper(c)));
    return account + "_API_KEY";
}

std::filesystem::path settingsFileLocation(FileManagerI& fileManager) {
    return fileManager.homeDirectoryForCurrentUser() / ".kiv" / "settings.json";
}

const ExternalSettings& ExternalSettings::defaultValue() {
    static const ExternalSettings value;
    return value;
}

ExternalSettings ExternalSettings::from(const Settings& settings) {
    ExternalSettings external;
    external.allowAnonymousAnalytics = settings.allowAnonymousAnalytics;
    external.automaticallyCheckForUpdates = settings.automaticallyCheckForUpdates;
    external.automaticallyUpdateXcodeSettings = settings.automaticallyUpdateXcodeSettings;
    external.fileEditMode = settings.fileEditMode;
    external.preferedProviders = settings.preferedProviders;
    external.llmProviderSettings = settings.llmProviderSettings();
    external.reasoningModels = settings.reasoningModels;
    external.enabledModels = settings.enabledModels;
    external.chatModeConfigurations = settings.chatModeConfigurations;
    external.toolPreferences = settings.toolPreferences;
    external.keyboardShortcuts = settings.keyboardShortcuts;
    external.userDefinedXcodeShortcuts = settings.userDefinedXcodeShortcuts;
    external.mcpServers = settings.mcpServers;
    external.codeCompletionProviderId = settings.codeCompletionProviderId;
    external.enableCodeCompletion = settings.enableCodeCompletion;
    keepConfiguredPreferences(external.preferedProviders, external.llmProviderSettings);
    return external;
}

void ExternalSettings::encode(Encoder& encoder) const {
    const bool* option = findUserInfo<bool>(encoder.userInfo(), SettingsStorageKeys::doNotEncodeDefaultValues);
    const bool skipDefaults = option != nullptr && *option;
    const ExternalSettings& defaults = defaultValue();
    auto members = encoder.container();
    auto write = [&](std::string_view key, const auto& value, const auto& defaultValue) {
        if (!skipDefaults || !(value == defaultValue)) members.encode(key, value);
    };

    write("allowAnonymousAnalytics", allowAnonymousAnalytics, defaults.allowAnonymousAnalytics);
    write("automaticallyCheckForUpdates", automaticallyCheckForUpdates, defaults.automaticallyCheckForUpdates);
    write("fileEditMode", fileEditMode, defaults.fileEditMode);
    write("automaticallyUpdateXcodeSettings", automaticallyUpdateXcodeSettings,
          defaults.automaticallyUpdateXcodeSettings);
    write("preferedProviders", preferedProviders, defaults.preferedProviders);
    write("llmProviderSettings", settings_detail::providerSettingsById(llmProviderSettings),
          settings_detail::providerSettingsById(defaults.llmProviderSettings));
    write("enabledModels", enabledModels, defaults.enabledModels);
    write("reasoningModels", reasoningModels, defaults.reasoningModels);
    if (auto chatModes = chatModeConfigurationsToWrite(chatModeConfigurations, skipDefaults)) {
        members.encode("chatModeConfigurations", *chatModes);
    }
    write("toolPreferences", toolPreferences, defaults.toolPreferences);
    write("keyboardShortcuts", keyboardShortcuts, defaults.keyboardShortcuts);
    write("userDefinedXcodeShortcuts", userDefinedXcodeShortcuts, defaults.userDefinedXcodeShortcuts);
    write("mcpServers", MCPServerConfigurations{mcpServers}, MCPServerConfigurations{defaults.mcpServers});
    // Null when absent, unless defaults are left out.
    write("codeCompletionProviderId", codeCompletionProviderId, defaults.codeCompletionProviderId);
    write("enableCodeCompletion", enableCodeCompletion, defaults.enableCodeCompletion);
}

ExternalSettings ExternalSettings::decode(const Decoder& decoder) {
    const auto members = decoder.container();
    const ExternalSettings& defaults = defaultValue();
    ExternalSettings external;
    external.llmProviderSettings = settings_detail::decodeProviderSettings(members);
    external.allowAnonymousAnalytics =
        resilientlyDecodeIfPresent<bool>(members, "allowAnonymousAnalytics").value_or(defaults.allowAnonymousAnalytics);
    external.automaticallyCheckForUpdates = resilientlyDecodeIfPresent<bool>(members, "automaticallyCheckForUpdates")
                                                .value_or(defaults.automaticallyCheckForUpdates);
    external.automaticallyUpdateXcodeSettings =
        resilientlyDecodeIfPresent<bool>(members, "automaticallyUpdateXcodeSettings")
            .value_or(defaults.automaticallyUpdateXcodeSettings);
    external.fileEditMode =
        resilientlyDecodeIfPresent<FileEditMode>(members, "fileEditMode").value_or(defaults.fileEditMode);
    external.preferedProviders = settings_detail::decodePreferedProviders(members, external.llmProviderSettings);
    external.reasoningModels =
        resilientlyDecodeIfPresent<std::map<std::string, LLMReasoningSetting>>(members, "reasoningModels")
            .value_or(defaults.reasoningModels);
    external.enabledModels =
        resilientlyDecodeIfPresent<std::vector<std::string>>(members, "enabledModels").value_or(defaults.enabledModels);
    external.chatModeConfigurations =
        resilientlyDecodeIfPresent<std::map<std::string, ChatModeConfiguration>>(members, "chatModeConfigurations")
            .value_or(defaults.chatModeConfigurations);
    external.toolPreferences = resilientlyDecodeIfPresent<std::vector<ToolPreference>>(members, "toolPreferences")
                                   .value_or(defaults.toolPreferences);
    external.keyboardShortcuts =
        resilientlyDecodeIfPresent<KeyboardShortcuts>(members, "keyboardShortcuts").value_or(defaults.keyboardShortcuts);
    external.userDefinedXcodeShortcuts =
        resilientlyDecodeIfPresent<std::vector<UserDefinedXcodeShortcut>>(members, "userDefinedXcodeShortcuts")
            .value_or(defaults.userDefinedXcodeShortcuts);
    external.mcpServers = settings_detail::decodeMCPServers(members);
    external.codeCompletionProviderId = resilientlyDecodeIfPresent<std::string>(members, "codeCompletionProviderId");
    external.enableCodeCompletion =
        resilientlyDecodeIfPresent<bool>(members, "enableCodeCompletion").value_or(defaults.enableCodeCompletion);
    keepConfiguredPreferences(external.preferedProviders, external.llmProviderSettings);
    return external;
}

const InternalSettings& InternalSettings::defaultValue() {
    static const InternalSettings value;
    return value;
}

InternalSettings InternalSettings::from(const Settings& settings) {
    return {settings.pointReleaseXcodeExtensionToDebugApp,
            settings.knownToolReferenceIds,
            settings.defaultLogLevel,
            settings.codeCompletionDebounceMs,
            settings.multiLineCodeCompletionDisplayMode,
            settings.queueMessagesWhileStreaming,
            settings.enableDiskLogging};
}

void InternalSettings::encode(Encoder& encoder) const {
    const InternalSettings& defaults = defaultValue();
    auto members = encoder.container();
    members.encode("pointReleaseXcodeExtensionToDebugApp", pointReleaseXcodeExtensionToDebugApp);
    members.encode("knownToolReferenceIds", knownToolReferenceIds);
    members.encode("defaultLogLevel", defaultLogLevel);
    members.encode("enableDiskLogging", enableDiskLogging);
    if (codeCompletionDebounceMs != defaults.codeCompletionDebounceMs) {
        members.encode("codeCompletionDebounceMs", codeCompletionDebounceMs);
    }
    if (multiLineCodeCompletionDisplayMode != defaults.multiLineCodeCompletionDisplayMode) {
        members.encode("multiLineCodeCompletionDisplayMode", multiLineCodeCompletionDisplayMode);
    }
    if (!queueMessagesWhileStreaming) members.encode("queueMessagesWhileStreaming", false);
}

InternalSettings InternalSettings::decode(const Decoder& decoder) {
    const auto members = decoder.container();
    const InternalSettings& defaults = defaultValue();
    InternalSettings internal;
    internal.pointReleaseXcodeExtensionToDebugApp =
        resilientlyDecodeIfPresent<bool>(members, "pointReleaseXcodeExtensionToDebugApp")
            .value_or(defaults.pointReleaseXcodeExtensionToDebugApp);
    internal.knownToolReferenceIds = resilientlyDecodeIfPresent<std::vector<std::string>>(members, "knownToolReferenceIds")
                                         .value_or(defaults.knownToolReferenceIds);
    internal.defaultLogLevel =
        resilientlyDecodeIfPresent<LogLevel>(members, "defaultLogLevel").value_or(defaults.defaultLogLevel);
    internal.codeCompletionDebounceMs = resilientlyDecodeIfPresent<std::int64_t>(members, "codeCompletionDebounceMs")
                                            .value_or(defaults.codeCompletionDebounceMs);
    internal.multiLineCodeCompletionDisplayMode =
        resilientlyDecodeIfPresent<MultiLineCodeCompletionDisplayMode>(members, "multiLineCodeCompletionDisplayMode")
            .value_or(defaults.multiLineCodeCompletionDisplayMode);
    internal.queueMessagesWhileStreaming = resilientlyDecodeIfPresent<bool>(members, "queueMessagesWhileStreaming")
                                               .value_or(defaults.queueMessagesWhileStreaming);
    internal.enableDiskLogging =
        resilientlyDecodeIfPresent<bool>(members, "enableDiskLogging").value_or(defaults.enableDiskLogging);
    return internal;
}

Settings makeSettings(const ExternalSettings& external, const InternalSettings& internal) {
    return Settings(internal.pointReleaseXcodeExtensionToDebugApp, external.allowAnonymousAnalytics,
                    external.automaticallyCheckForUpdates, external.automaticallyUpdateXcodeSettings,
                    external.fileEditMode, external.preferedProviders, external.llmProviderSettings,
                    external.enabledModels, external.reasoningModels, external.chatModeConfigurations,
                    internal.knownToolReferenceIds, external.toolPreferences, external.keyboardShortcuts,
                    external.userDefinedXcodeShortcuts, external.mcpServers, internal.defaultLogLevel,
                    internal.enableDiskLogging, external.codeCompletionProviderId, external.enableCodeCompletion,
                    internal.codeCompletionDebounceMs, internal.multiLineCodeCompletionDisplayMode,
                    internal.queueMessagesWhileStreaming);
}

Settings defaultSettings() { return makeSettings(ExternalSettings::defaultValue(), InternalSettings::defaultValue()); }

JSONEncoder externalSettingsEncoder(bool doNotEncodeDefaultValues, JSONOutputFormatting formatting) {
    JSONEncoder encoder(formatting);
    encoder.userInfo.insert_or_assign(std::string(SettingsStorageKeys::doNotEncodeDefaultValues),
                                      doNotEncodeDefaultValues);
    return encoder;
}

}  // namespace tolvane
