/*
 * Supports `resilientlyDecodeIfPresent`. The counter places a shared atomic count in the decoder's
 * user info, and each member that later fails to decode increments that count through the entry
 * and writes one error line.
 */
#include "ResilientDecoding.h"

#include "LoggingServiceInterface.h"

#include <fmt/format.h>

namespace tolvane {

UnreadableMemberCounter::UnreadableMemberCounter(JSONDecoder& decoder) : count_(std::make_shared<std::atomic<int>>(0)) {
    // insert_or_assign means a second counter made on the same decoder replaces the first one's
    // entry, so only the newest counter sees later failures.
    decoder.userInfo.insert_or_assign(std::string(userInfoKey), count_);
}

namespace settings_detail {

void logUnreadableMember(const CodingUserInfo& userInfo, std::string_view typeText, std::string_view key,
                         const CodingPath& path, const AnyError& error) {
    // Decoding errors name keys and kinds of problem only, never stored values.
    std::string description = error.debugDescription();
    // When the error gives no debug description, the log line uses its localized description
    // instead.
    if (description.empty()) description = error.localizedDescription();
    if (const auto* count = findUserInfo<UnreadableMemberCounter::Count>(userInfo, UnreadableMemberCounter::userInfoKey))
        ++**count;
    defaultLogger()->error(
        fmt::format("Failed to decode {} for key {} at {}: {}", typeText, key, bracketedCodingPath(path), description));
}

}  // namespace settings_detail

}  // namespace tolvane
