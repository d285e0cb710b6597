#pragma once
// Values shared by the settings record's test files.
#include "SettingsServiceInterface.h"

namespace tolvane::testing {

// A configured provider without key, base address or model, at the given place.
inline AIProviderSettings configured(std::int64_t order) {
    return AIProviderSettings(std::nullopt, std::nullopt, std::nullopt, order);
}

}  // namespace tolvane::testing
