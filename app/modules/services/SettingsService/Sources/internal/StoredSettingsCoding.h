#pragma once
// Member readers shared by the stored forms and the record's own coding.
#include "Coding.h"
#include "SettingsServiceInterface.h"

#include <map>
#include <string>

namespace tolvane::settings_detail {

// "llmProviderSettings": entries keyed by a string that is no provider's id
// are dropped silently.
Settings::ProviderSettings decodeProviderSettings(const KeyedDecodingContainer& members);

// "preferedProviders": entries whose value is no provider's id, or names a
// provider without settings, are dropped silently.
std::map<std::string, AIProvider> decodePreferedProviders(const KeyedDecodingContainer& members,
                                                          const Settings::ProviderSettings& providers);

// "mcpServers" in the form of `MCPServerConfigurations`.
Settings::MCPServers decodeMCPServers(const KeyedDecodingContainer& members);

// "llmProviderSettings" as it is written: an object keyed by the providers'
// ids. Refers to the record's map rather than copying every entry into one
// keyed by id.
struct ProviderSettingsById {
    const Settings::ProviderSettings& providers;
    void encode(Encoder& encoder) const;
};

// "mcpServers" written as `MCPServerConfigurations` writes it, from the
// record's map without copying every server.
struct MCPServersToWrite {
    const Settings::MCPServers& servers;
    void encode(Encoder& encoder) const { MCPServerConfigurations::encode(servers, encoder); }
};

}  // namespace tolvane::settings_detail
