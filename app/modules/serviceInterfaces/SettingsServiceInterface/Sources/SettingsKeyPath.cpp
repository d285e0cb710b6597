/*
 * Builds the key paths for the two fields Settings keeps private, each routing reads and writes
 * through the record's accessors.
 */
#include "SettingsKeyPath.h"

namespace tolvane {

const WritableSettingsKeyPath<Settings::ProviderSettings>& SettingsKeyPaths::llmProviderSettings() {
    // A function-local static, built once and thread-safely on first call; the getter returns a
    // copy of the map.
    static const WritableSettingsKeyPath<Settings::ProviderSettings> path(
        [](const Settings& settings) { return settings.llmProviderSettings(); },
        [](Settings& settings, Settings::ProviderSettings value) { settings.setLlmProviderSettings(std::move(value)); });
    return path;
}

const WritableSettingsKeyPath<Settings::MCPServers>& SettingsKeyPaths::mcpServers() {
    static const WritableSettingsKeyPath<Settings::MCPServers> path(
        [](const Settings& settings) { return settings.mcpServers(); },
        [](Settings& settings, Settings::MCPServers value) { settings.setMcpServers(std::move(value)); });
    return path;
}

}  // namespace tolvane
