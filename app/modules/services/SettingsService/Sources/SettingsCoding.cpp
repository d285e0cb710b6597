/*
 * Converts the whole `Settings` record to and from one keyed JSON object. `decode` reads each
 * member on its own, through `resilientlyDecodeIfPresent` or the `settings_detail` helpers, and a
 * member that is missing or unreadable takes the default from whichever stored form, external or
 * internal, owns it. It then builds the record in one constructor call. `encode` writes the
 * members back and leaves two of them out when they hold their default, which reading restores.
 */
#include "SettingsCoding.h"

#include "ResilientDecoding.h"
#include "StoredSettings.h"
#include "internal/StoredSettingsCoding.h"

namespace tolvane {

Settings Coding<Settings>::decode(const Decoder& decoder) {
    const auto members = decoder.container();
    const auto& external = ExternalSettings::defaultValue();
    const auto& internal = InternalSettings::defaultValue();

    // Providers are read first because the preferred-provider step below needs them to check its
    // ids against.
    auto providers = settings_detail::decodeProviderSettings(members);
    // This field's fallback comes from `InternalSettings`, unlike the neighbouring ones that fall
    // back to `ExternalSettings`; each default follows the form that owns the field.
    auto pointRelease = resilientlyDecodeIfPresent<bool>(members, "pointReleaseXcodeExtensionToDebugApp")
                            .value_or(internal.pointReleaseXcodeExtensionToDebugApp);
    auto analytics =
        resilientlyDecodeIfPresent<bool>(members, "allowAnonymousAnalytics").value_or(external.allowAnonymousAnalytics);
    auto checkForUpdates = resilientlyDecodeIfPresent<bool>(members, "automaticallyCheckForUpdates")
                               .value_or(external.automaticallyCheckForUpdates);
    auto updateXcodeSettings = resilientlyDecodeIfPresent<bool>(members, "automaticallyUpdateXcodeSettings")
                                   .value_or(external.automaticallyUpdateXcodeSettings);
    auto fileEditMode = resilientlyDecodeIfPresent<FileEditMode>(members, "fileEditMode").value_or(external.fileEditMode);
    // Takes the providers read above, so a preferred id that names no decoded provider is dropped.
    auto preferedProviders = settings_detail::decodePreferedProviders(members, providers);
    auto enabledModels =
        resilientlyDecodeIfPresent<std::vector<std::string>>(members, "enabledModels").value_or(external.enabledModels);
    auto reasoningModels = resilientlyDecodeIfPresent<std::map<std::string, LLMReasoningSetting>>(members, "reasoningModels")
                               .value_or(external.reasoningModels);
    auto chatModes =
        resilientlyDecodeIfPresent<std::map<std::string, ChatModeConfiguration>>(members, "chatModeConfigurations")
            .value_or(external.chatModeConfigurations);
    auto knownTools = resilientlyDecodeIfPresent<std::vector<std::string>>(members, "knownToolReferenceIds")
                          .value_or(internal.knownToolReferenceIds);
    auto toolPreferences = resilientlyDecodeIfPresent<std::vector<ToolPreference>>(members, "toolPreferences")
                               .value_or(external.toolPreferences);
    auto keyboardShortcuts =
        resilientlyDecodeIfPresent<KeyboardShortcuts>(members, "keyboardShortcuts").value_or(external.keyboardShortcuts);
    auto userShortcuts =
        resilientlyDecodeIfPresent<std::vector<UserDefinedXcodeShortcut>>(members, "userDefinedXcodeShortcuts")
            .value_or(external.userDefinedXcodeShortcuts);
    auto mcpServers = settings_detail::decodeMCPServers(members);
    // There is no fallback here: a member that is missing, null or unreadable all leave the id
    // empty, matching the null that `encode` always writes for no provider.
    auto providerId = resilientlyDecodeIfPresent<std::string>(members, "codeCompletionProviderId");
    auto enableCompletion =
        resilientlyDecodeIfPresent<bool>(members, "enableCodeCompletion").value_or(external.enableCodeCompletion);
    // A value that cannot be read as `std::int64_t` is logged and takes the internal default
    // debounce.
    auto debounce = resilientlyDecodeIfPresent<std::int64_t>(members, "codeCompletionDebounceMs")
                        .value_or(internal.codeCompletionDebounceMs);
    auto displayMode =
        resilientlyDecodeIfPresent<MultiLineCodeCompletionDisplayMode>(members, "multiLineCodeCompletionDisplayMode")
            .value_or(internal.multiLineCodeCompletionDisplayMode);
    auto queueMessages = resilientlyDecodeIfPresent<bool>(members, "queueMessagesWhileStreaming")
                             .value_or(internal.queueMessagesWhileStreaming);

    // The two logging fields are not read from the object; every decoded record takes them from
    // `InternalSettings` defaults. The argument order must follow the constructor's parameters,
    // not the order the members were read in.
    return Settings(pointRelease, analytics, checkForUpdates, updateXcodeSettings, fileEditMode,
                    std::move(preferedProviders), std::move(providers), std::move(enabledModels),
                    std::move(reasoningModels), std::move(chatModes), std::move(knownTools), std::move(toolPreferences),
                    std::move(keyboardShortcuts), std::move(userShortcuts), std::move(mcpServers),
                    InternalSettings::defaultValue().defaultLogLevel, InternalSettings::defaultValue().enableDiskLogging,
                    std::move(providerId), enableCompletion, debounce, displayMode, queueMessages);
}

void Coding<Settings>::encode(const Settings& settings, Encoder& encoder) {
    auto members = encoder.container();
    members.encode("pointReleaseXcodeExtensionToDebugApp", settings.pointReleaseXcodeExtensionToDebugApp);
    members.encode("allowAnonymousAnalytics", settings.allowAnonymousAnalytics);
    members.encode("automaticallyCheckForUpdates", settings.automaticallyCheckForUpdates);
    members.encode("fileEditMode", settings.fileEditMode);
    members.encode("automaticallyUpdateXcodeSettings", settings.automaticallyUpdateXcodeSettings);
    members.encode("preferedProviders", settings.preferedProviders);
    members.encode("llmProviderSettings", settings_detail::ProviderSettingsById{settings.llmProviderSettings()});
    members.encode("enabledModels", settings.enabledModels);
    members.encode("reasoningModels", settings.reasoningModels);
    members.encode("chatModeConfigurations", settings.chatModeConfigurations);
    members.encode("toolPreferences", settings.toolPreferences);
    members.encode("keyboardShortcuts", settings.keyboardShortcuts);
    members.encode("userDefinedXcodeShortcuts", settings.userDefinedXcodeShortcuts);
    members.encode("mcpServers", settings_detail::MCPServersToWrite{settings.mcpServers()});
    // Always present: null when there is no provider.
    members.encode("codeCompletionProviderId", settings.codeCompletionProviderId);
    members.encode("enableCodeCompletion", settings.enableCodeCompletion);
    members.encode("codeCompletionDebounceMs", settings.codeCompletionDebounceMs);
    // The key is written only when the mode differs from the internal default. A missing key
    // decodes back to that same default, so the value survives a round trip.
    if (settings.multiLineCodeCompletionDisplayMode != InternalSettings::defaultValue().multiLineCodeCompletionDisplayMode) {
        members.encode("multiLineCodeCompletionDisplayMode", settings.multiLineCodeCompletionDisplayMode);
    }
    // Written only when false. A record holding true writes no key, and reading then takes
    // `internal.queueMessagesWhileStreaming` for it.
    if (!settings.queueMessagesWhileStreaming) members.encode("queueMessagesWhileStreaming", false);
}

}  // namespace tolvane
