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

// Counts the members that `resilientlyDecodeIfPresent` could not read on the
// calling thread while it lives (they are still logged), so that a reader can
// tell a document read whole from one read in part. Counters nest; the
// innermost one counts. Lives on the stack of one thread.
class UnreadableMemberCounter {
public:
    UnreadableMemberCounter();
    ~UnreadableMemberCounter();
    UnreadableMemberCounter(const UnreadableMemberCounter&) = delete;
    UnreadableMemberCounter& operator=(const UnreadableMemberCounter&) = delete;

    int count() const { return count_; }

private:
    friend void settings_detail::logUnreadableMember(std::string_view, std::string_view, const CodingPath&,
                                                     const AnyError&);
    int count_ = 0;
    UnreadableMemberCounter* outer_;
};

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
