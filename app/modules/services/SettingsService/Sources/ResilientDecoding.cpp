#include "ResilientDecoding.h"

#include "LoggingServiceInterface.h"

#include <fmt/format.h>

namespace tolvane {

namespace {
thread_local UnreadableMemberCounter* innermostCounter = nullptr;
}  // namespace

UnreadableMemberCounter::UnreadableMemberCounter() : outer_(innermostCounter) { innermostCounter = this; }

UnreadableMemberCounter::~UnreadableMemberCounter() { innermostCounter = outer_; }

namespace settings_detail {

void logUnreadableMember(std::string_view typeText, std::string_view key, const CodingPath& path,
                         const AnyError& error) {
    // Decoding errors name keys and kinds of problem only, never stored values.
    std::string description = error.debugDescription();
    if (description.empty()) description = error.localizedDescription();
    if (innermostCounter) ++innermostCounter->count_;
    defaultLogger()->error(
        fmt::format("Failed to decode {} for key {} at {}: {}", typeText, key, bracketedCodingPath(path), description));
}

}  // namespace settings_detail

}  // namespace tolvane
