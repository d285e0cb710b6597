#pragma once
// Reading stored settings member by member, so that one damaged or outdated
// member costs only its own field.
#include "Coding.h"
#include "Errors.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

namespace settings_detail {

// Logs "Failed to decode <type> for key <key> at <path>: <error>" at error
// level through `defaultLogger()`.
void logUnreadableMember(std::string_view typeText, std::string_view key, const CodingPath& path,
                         const AnyError& error);

}  // namespace settings_detail

// The member as a T; none when it is missing or null (silently) or when it
// cannot be read as a T (logged, see above). Never fails. `typeText` names the
// type in the log line; it defaults to T's coding name ("Bool",
// "Dictionary<String, AIProviderSettings>"). Safe to call from any thread.
template <Decodable T>
std::optional<T> resilientlyDecodeIfPresent(const KeyedDecodingContainer& container, std::string_view key,
                                            std::string_view typeText = {}) {
    try {
        return container.decodeIfPresent<T>(key);
    } catch (const std::exception&) {
        const std::string defaultText = typeText.empty() ? codingTypeName<T>() : std::string();
        settings_detail::logUnreadableMember(typeText.empty() ? defaultText : typeText, key, container.codingPath(),
                                             AnyError::current());
        return std::nullopt;
    }
}

}  // namespace tolvane
