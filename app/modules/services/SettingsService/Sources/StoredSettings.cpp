/*
 * Converts between the in-memory `Settings` record and its two stored forms, and names the
 * keychain accounts and the settings file path. `from` splits a record into its external and
 * internal parts, each part's `encode` and `decode` write and read it member by member, and
 * `makeSettings` joins the two back together. Decoding reads every member on its own and falls
 * back to that member's default. Preferred providers are filtered against the provider settings
 * both when a record is split and when it is decoded. The per-member arrays from
 * `membersHoldingDefaults` and `sameMembers`, indexed like `memberNames`, let callers leave
 * members out when writing and reuse earlier values when reading.
 */
#include "StoredSettings.h"

#include "FoundationInterfaces.h"
#include "ResilientDecoding.h"
#include "internal/StoredSettingsCoding.h"

#include <algorithm>
#include <cctype>

namespace tolvane {

namespace settings_detail {

// Provider settings are stored keyed by id string. Ids that `AIProvider::fromRawValue` does not
// recognize are dropped, and a missing or unreadable member gives an empty map. When two ids give
// the same provider, the one later in the map's key order wins, because `insert_or_assign`
// overwrites.
Settings::ProviderSettings decodeProviderSettings(const KeyedDecodingContainer& members) {
    Settings::ProviderSettings providers;
    auto byId = resilientlyDecodeIfPresent<std::map<std::string, AIProviderSettings>>(members, "llmProviderSettings");
    if (!byId) return providers;
    for (auto& [id, settings] : *byId) {
        if (auto provider = AIProvider::fromRawValue(id)) providers.insert_or_assign(*provider, std::move(settings));
    }
    return providers;
}

// Keeps only the entries whose id names a known provider that also has an entry in `providers`, so
// the provider settings must be decoded first. Example: {"k": "x"} with no settings for provider
// "x" gives an empty map.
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

// A missing or unreadable "mcpServers" member gives an empty map; otherwise the configurations are
// moved out of the decoded wrapper.
Settings::MCPServers decodeMCPServers(const KeyedDecodingContainer& members) {
    auto servers = resilientlyDecodeIfPresent<MCPServerConfigurations>(members, "mcpServers");
    return servers ? std::move(servers->configurations) : Settings::MCPServers{};
}

// Re-keys the providers by their id strings, so the members are written in id order whatever order
// `ProviderSettings` keeps. The pointers avoid copying each provider's settings and stay valid
// because `providers` is not changed while the map is in use.
void ProviderSettingsById::encode(Encoder& encoder) const {
    std::map<std::string_view, const AIProviderSettings*> byId;
    for (const auto& [provider, settings] : providers) byId.insert_or_assign(provider.id(), &settings);
    auto members = encoder.container();
    for (const auto& [id, settings] : byId) members.encode(id, *settings);
}

}  // namespace settings_detail

namespace {

// Both `from` and `decode` call this, so the invariant stated on `preferedProviders` holds however
// the record was built.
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
    // Example: {"a": empty} is written as it is when defaults are kept. It gives none when
    // defaults are left out, so `membersHoldingDefaults` counts it as a default.
    if (!doNotEncodeDefaultValues && !configurations.empty()) return configurations;
    return std::nullopt;
}

}  // namespace

// Example: a provider with `keychainKey` "K" gets the prefix followed by "K". A provider with id
// "ab" and no key gets the prefix, then "AB", then "_API_KEY". Each character is converted as
// unsigned char so that `std::toupper` never receives a negative value.
std::string keychainAccount(const AIProvider& provider) {
    std::string account(SettingsStorageKeys::keychainAccountPrefix);
    if (const auto& key = provider.keychainKey()) return account + *key;
    for (unsigned char c : provider.id()) account.push_back(static_cast<char>(std::toupper(c)));
    return account + "_API_KEY";
}

std::filesystem::path settingsFileLocation(FileManagerI& fileManager) {
    return fileManager.homeDirectoryForCurrentUser() / ".kiv" / "settings.json";
}

// A function-local static is built once, with initialization that is safe across threads, and
// callers get a reference rather than a fresh copy on each lookup.
const ExternalSettings& ExternalSettings::defaultValue() {
    static const ExternalSettings value;
    return value;
}

// Provider settings and MCP servers come through the record's accessors. The servers stay in their
// copy-on-write holder rather than being copied out.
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
    external.mcpServers = settings.sharedMcpServers();
    external.codeCompletionProviderId = settings.codeCompletionProviderId;
    external.enableCodeCompletion = settings.enableCodeCompletion;
    // This must run after `llmProviderSettings` is assigned, since the filter checks against it.
    keepConfiguredPreferences(external.preferedProviders, external.llmProviderSettings);
    return external;
}

namespace {

// Resolved at compile time, so each lookup by name costs nothing at run time and ties each field
// to its index in `memberNames`.
consteval std::size_t externalMember(std::string_view name) { return *ExternalSettings::memberIndex(name); }

}  // namespace

// Most members compare with `==` against the defaults.
std::array<bool, ExternalSettings::memberNames.size()> ExternalSettings::membersHoldingDefaults() const {
    const ExternalSettings& defaults = defaultValue();
    std::array<bool, memberNames.size()> holding{};
    holding[externalMember("allowAnonymousAnalytics")] = allowAnonymousAnalytics == defaults.allowAnonymousAnalytics;
    holding[externalMember("automaticallyCheckForUpdates")] =
        automaticallyCheckForUpdates == defaults.automaticallyCheckForUpdates;
    holding[externalMember("automaticallyUpdateXcodeSettings")] =
        automaticallyUpdateXcodeSettings == defaults.automaticallyUpdateXcodeSettings;
    holding[externalMember("fileEditMode")] = fileEditMode == defaults.fileEditMode;
    holding[externalMember("preferedProviders")] = preferedProviders == defaults.preferedProviders;
    // Providers are keyed by their unique ids in the file, so comparing the
    // maps compares what is written.
    holding[externalMember("llmProviderSettings")] = llmProviderSettings == defaults.llmProviderSettings;
    holding[externalMember("reasoningModels")] = reasoningModels == defaults.reasoningModels;
    holding[externalMember("enabledModels")] = enabledModels == defaults.enabledModels;
    // Chat modes are not compared with `==`: a map holding only empty configurations counts as a
    // default because the encoder would leave it out. This keeps the check in step with `encode`.
    holding[externalMember("chatModeConfigurations")] =
        !chatModeConfigurationsToWrite(chatModeConfigurations, true).has_value();
    holding[externalMember("toolPreferences")] = toolPreferences == defaults.toolPreferences;
    holding[externalMember("keyboardShortcuts")] = keyboardShortcuts == defaults.keyboardShortcuts;
    holding[externalMember("userDefinedXcodeShortcuts")] = userDefinedXcodeShortcuts == defaults.userDefinedXcodeShortcuts;
    holding[externalMember("mcpServers")] = mcpServers == defaults.mcpServers;
    holding[externalMember("codeCompletionProviderId")] = codeCompletionProviderId == defaults.codeCompletionProviderId;
    holding[externalMember("enableCodeCompletion")] = enableCodeCompletion == defaults.enableCodeCompletion;
    return holding;
}

std::array<bool, ExternalSettings::memberNames.size()> ExternalSettings::sameMembers(
    const ExternalSettings& a, const ExternalSettings& b, const std::array<bool, memberNames.size()>& compared) {
    std::array<bool, memberNames.size()> same{};
// The macro turns the field name into its string, so each field's index comes from its own name. A
// member not marked in `compared` is reported as the same; with `compared` all false, every entry
// is true.
#define KIV_SAME(field) same[externalMember(#field)] = !compared[externalMember(#field)] || a.field == b.field
    KIV_SAME(allowAnonymousAnalytics);
    KIV_SAME(automaticallyCheckForUpdates);
    KIV_SAME(automaticallyUpdateXcodeSettings);
    KIV_SAME(fileEditMode);
    KIV_SAME(preferedProviders);
    KIV_SAME(llmProviderSettings);
    KIV_SAME(reasoningModels);
    KIV_SAME(enabledModels);
    KIV_SAME(chatModeConfigurations);
    KIV_SAME(toolPreferences);
    KIV_SAME(keyboardShortcuts);
    KIV_SAME(userDefinedXcodeShortcuts);
    KIV_SAME(mcpServers);
    KIV_SAME(codeCompletionProviderId);
    KIV_SAME(enableCodeCompletion);
#undef KIV_SAME
    static_assert(memberNames.size() == 15, "every member of ExternalSettings is compared above");
    return same;
}

// The result is meant to be passed back to `encode` as `encodedServers`, so the same map is not
// encoded again on each write.
EncodedJSON ExternalSettings::encodeMCPServers(const Settings::MCPServers& servers) {
    return JSONEncoder().encodeOnce(settings_detail::MCPServersToWrite{servers});
}

void ExternalSettings::encode(Encoder& encoder, const EncodedJSON* encodedServers) const {
    // A missing option, or one that is not a Boolean, leaves `option` null, and nothing is then
    // left out.
    const bool* option = findUserInfo<bool>(encoder.userInfo(), SettingsStorageKeys::doNotEncodeDefaultValues);
    const bool skipDefaults = option != nullptr && *option;
    // With defaults kept, `leftOut` is all false and every call to `write` encodes its member.
    const auto leftOut = skipDefaults ? membersHoldingDefaults() : std::array<bool, memberNames.size()>{};
    auto members = encoder.container();
    auto write = [&](std::size_t member, const auto& value) {
        if (!leftOut[member]) members.encode(memberNames[member], value);
    };

    // Each `write` finds its member by name, so the order of these calls does not affect which
    // members are left out.
    write(externalMember("allowAnonymousAnalytics"), allowAnonymousAnalytics);
    write(externalMember("automaticallyCheckForUpdates"), automaticallyCheckForUpdates);
    write(externalMember("fileEditMode"), fileEditMode);
    write(externalMember("automaticallyUpdateXcodeSettings"), automaticallyUpdateXcodeSettings);
    write(externalMember("preferedProviders"), preferedProviders);
    write(externalMember("llmProviderSettings"), settings_detail::ProviderSettingsById{llmProviderSettings});
    write(externalMember("enabledModels"), enabledModels);
    write(externalMember("reasoningModels"), reasoningModels);
    // When the helper gives none, the member is absent even with defaults kept, as for an empty
    // map. With defaults left out, this agrees with `leftOut`, because both come from the same
    // helper.
    if (auto chatModes = chatModeConfigurationsToWrite(chatModeConfigurations, skipDefaults)) {
        write(externalMember("chatModeConfigurations"), *chatModes);
    }
    write(externalMember("toolPreferences"), toolPreferences);
    write(externalMember("keyboardShortcuts"), keyboardShortcuts);
    write(externalMember("userDefinedXcodeShortcuts"), userDefinedXcodeShortcuts);
    // A given encoding is written as it is, with no check that it came from this record's own
    // `mcpServers`.
    if (encodedServers) {
        write(externalMember("mcpServers"), *encodedServers);
    } else {
        write(externalMember("mcpServers"), settings_detail::MCPServersToWrite{*mcpServers});
    }
    // Null when absent, unless defaults are left out.
    write(externalMember("codeCompletionProviderId"), codeCompletionProviderId);
    write(externalMember("enableCodeCompletion"), enableCodeCompletion);
}

// The empty `reused` array is all false, so every member is read and the defaults passed as
// `earlier` are never taken.
ExternalSettings ExternalSettings::decode(const Decoder& decoder) { return decode(decoder, defaultValue(), {}); }

ExternalSettings ExternalSettings::decode(const Decoder& decoder, const ExternalSettings& earlier,
                                          const std::array<bool, memberNames.size()>& reused) {
    const auto members = decoder.container();
    const ExternalSettings& defaults = defaultValue();
    ExternalSettings external;
// The conditional operator evaluates the read expression only when the member is not reused, so a
// reused member's JSON is never decoded.
#define KIV_READ(field, ...) external.field = reused[externalMember(#field)] ? earlier.field : (__VA_ARGS__)
    // Provider settings are read first, because the preferred providers below are filtered against
    // them.
    KIV_READ(llmProviderSettings, settings_detail::decodeProviderSettings(members));
    KIV_READ(allowAnonymousAnalytics, resilientlyDecodeIfPresent<bool>(members, "allowAnonymousAnalytics")
                                          .value_or(defaults.allowAnonymousAnalytics));
    KIV_READ(automaticallyCheckForUpdates, resilientlyDecodeIfPresent<bool>(members, "automaticallyCheckForUpdates")
                                               .value_or(defaults.automaticallyCheckForUpdates));
    KIV_READ(automaticallyUpdateXcodeSettings,
             resilientlyDecodeIfPresent<bool>(members, "automaticallyUpdateXcodeSettings")
                 .value_or(defaults.automaticallyUpdateXcodeSettings));
    KIV_READ(fileEditMode,
             resilientlyDecodeIfPresent<FileEditMode>(members, "fileEditMode").value_or(defaults.fileEditMode));
    // Filtered by the provider settings, so read again whenever they are.
    external.preferedProviders =
        reused[externalMember("preferedProviders")] && reused[externalMember("llmProviderSettings")]
            ? earlier.preferedProviders
            : settings_detail::decodePreferedProviders(members, external.llmProviderSettings);
    KIV_READ(reasoningModels,
             resilientlyDecodeIfPresent<std::map<std::string, LLMReasoningSetting>>(members, "reasoningModels")
                 .value_or(defaults.reasoningModels));
    KIV_READ(enabledModels, resilientlyDecodeIfPresent<std::vector<std::string>>(members, "enabledModels")
                                .value_or(defaults.enabledModels));
    KIV_READ(chatModeConfigurations, resilientlyDecodeIfPresent<std::map<std::string, ChatModeConfiguration>>(
                                         members, "chatModeConfigurations")
                                         .value_or(defaults.chatModeConfigurations));
    KIV_READ(toolPreferences, resilientlyDecodeIfPresent<std::vector<ToolPreference>>(members, "toolPreferences")
                                  .value_or(defaults.toolPreferences));
    KIV_READ(keyboardShortcuts, resilientlyDecodeIfPresent<KeyboardShortcuts>(members, "keyboardShortcuts")
                                    .value_or(defaults.keyboardShortcuts));
    KIV_READ(userDefinedXcodeShortcuts,
             resilientlyDecodeIfPresent<std::vector<UserDefinedXcodeShortcut>>(members, "userDefinedXcodeShortcuts")
                 .value_or(defaults.userDefinedXcodeShortcuts));
    // A missing member gives an empty server map, not the default holder's map.
    KIV_READ(mcpServers, settings_detail::decodeMCPServers(members));
    // This member has no fallback: when it is missing or unreadable, the provider id stays none.
    KIV_READ(codeCompletionProviderId, resilientlyDecodeIfPresent<std::string>(members, "codeCompletionProviderId"));
    KIV_READ(enableCodeCompletion, resilientlyDecodeIfPresent<bool>(members, "enableCodeCompletion")
                                       .value_or(defaults.enableCodeCompletion));
#undef KIV_READ
    static_assert(memberNames.size() == 15, "every member of ExternalSettings is read above");
    // Reused preferences came from an earlier decode that already applied this filter, so
    // filtering again only matters for freshly read members.
    keepConfiguredPreferences(external.preferedProviders, external.llmProviderSettings);
    return external;
}

const InternalSettings& InternalSettings::defaultValue() {
    static const InternalSettings value;
    return value;
}

InternalSettings InternalSettings::from(const Settings& settings) {
    // Aggregate initialization is positional: these values must follow the field order of
    // `InternalSettings`. Two neighbouring fields are both bool and would not be caught by the
    // compiler if swapped.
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
    // These four members are written even when they hold their defaults.
    members.encode("pointReleaseXcodeExtensionToDebugApp", pointReleaseXcodeExtensionToDebugApp);
    members.encode("knownToolReferenceIds", knownToolReferenceIds);
    members.encode("defaultLogLevel", defaultLogLevel);
    members.encode("enableDiskLogging", enableDiskLogging);
    // Example: a debounce of 250 equals the default and is not written; decoding the missing
    // member yields 250 again.
    if (codeCompletionDebounceMs != defaults.codeCompletionDebounceMs) {
        members.encode("codeCompletionDebounceMs", codeCompletionDebounceMs);
    }
    if (multiLineCodeCompletionDisplayMode != defaults.multiLineCodeCompletionDisplayMode) {
        members.encode("multiLineCodeCompletionDisplayMode", multiLineCodeCompletionDisplayMode);
    }
    // The default is true, so only false is ever written.
    if (!queueMessagesWhileStreaming) members.encode("queueMessagesWhileStreaming", false);
}

InternalSettings InternalSettings::decode(const Decoder& decoder) {
    const auto members = decoder.container();
    const InternalSettings& defaults = defaultValue();
    InternalSettings internal;
    // Each member is decoded on its own, so one unreadable member does not reset the others.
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

Settings makeSettings(ExternalSettings external, const InternalSettings& internal) {
    // `external` is taken by value so its containers can be moved into the record, while
    // `internal`'s vector is copied. The arguments are positional and must match the `Settings`
    // constructor's parameter order.
    return Settings(internal.pointReleaseXcodeExtensionToDebugApp, external.allowAnonymousAnalytics,
                    external.automaticallyCheckForUpdates, external.automaticallyUpdateXcodeSettings,
                    external.fileEditMode, std::move(external.preferedProviders),
                    std::move(external.llmProviderSettings), std::move(external.enabledModels),
                    std::move(external.reasoningModels), std::move(external.chatModeConfigurations),
                    internal.knownToolReferenceIds, std::move(external.toolPreferences),
                    std::move(external.keyboardShortcuts), std::move(external.userDefinedXcodeShortcuts),
                    std::move(external.mcpServers), internal.defaultLogLevel, internal.enableDiskLogging,
                    std::move(external.codeCompletionProviderId), external.enableCodeCompletion,
                    internal.codeCompletionDebounceMs, internal.multiLineCodeCompletionDisplayMode,
                    internal.queueMessagesWhileStreaming);
}

Settings defaultSettings() { return makeSettings(ExternalSettings::defaultValue(), InternalSettings::defaultValue()); }

JSONEncoder externalSettingsEncoder(bool doNotEncodeDefaultValues, JSONOutputFormatting formatting) {
    JSONEncoder encoder(formatting);
    // The option is stored as a Boolean under the key that `ExternalSettings::encode` looks up
    // with `findUserInfo<bool>`.
    encoder.userInfo.insert_or_assign(std::string(SettingsStorageKeys::doNotEncodeDefaultValues),
                                      doNotEncodeDefaultValues);
    return encoder;
}

}  // namespace tolvane
