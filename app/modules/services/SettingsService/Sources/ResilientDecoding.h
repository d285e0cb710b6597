#pragma once
// Reading stored settings member by member, so that one damaged or outdated
// member costs only its own field.
#include "Coding.h"
#include "Errors.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

namespace settings_detail {

// Logs "Failed to decode <type> for key <key> at <path>: <error>" at error
// level through `defaultLogger()`, and counts the member in the decoder's
// `UnreadableMemberCounter`, if it has one.
void logUnreadableMember(const CodingUserInfo& userInfo, std::string_view typeText, std::string_view key,
                         const CodingPath& path, const AnyError& error);

}  // namespace settings_detail

// Counts the members `resilientlyDecodeIfPresent` could not read (they are
// still logged) in what one decoder reads, so that a reader can tell a
// document read whole from one read in part. The count travels with the
// decoder, in its user info; copies of the decoder count into it too.
//
//   JSONDecoder decoder;
//   UnreadableMemberCounter unreadableMembers(decoder);
//   auto settings = decoder.decode<ExternalSettings>(text);
//   const bool whole = unreadableMembers.count() == 0;
//
// Safe to use from any thread.
class UnreadableMemberCounter {
public:
    // The user-info key the count travels under.
    static constexpr std::string_view userInfoKey = "unreadableMemberCount";
    using Count = std::shared_ptr<std::atomic<int>>;

    explicit UnreadableMemberCounter(JSONDecoder& decoder);

    int count() const { return count_->load(); }

private:
    Count count_;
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
        settings_detail::logUnreadableMember(container.userInfo(), typeText.empty() ? defaultText : typeText, key,
                                             container.codingPath(), AnyError::current());
        return std::nullopt;
    }
}

}  // namespace tolvane
