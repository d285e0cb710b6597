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
std::map<std::string, MCPServerConfiguration> decodeMCPServers(const KeyedDecodingContainer& members);

// The provider map keyed by the providers' ids, as it is written.
std::map<std::string, AIProviderSettings> providerSettingsById(const Settings::ProviderSettings& providers);

}  // namespace tolvane::settings_detail
