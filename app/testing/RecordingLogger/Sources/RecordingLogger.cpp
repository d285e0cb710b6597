/*
 * Keeps each logged entry as a `Recorded` copy in a list that a logger and every sub-logger made
 * from it share through a `shared_ptr`, so entries from all of them land in one list in call
 * order. The public constructor makes a fresh list, `subLogger` passes the same list on through
 * the `Token` constructor, and `write` and `entries` both take the list's mutex.
 */
#include "RecordingLogger.h"

#include <fmt/format.h>

namespace tolvane {

RecordingLogger::RecordingLogger(std::string subsystem, std::string category)
    : RecordingLogger(Token{}, std::move(subsystem), std::move(category), std::make_shared<Entries>()) {}

RecordingLogger::RecordingLogger(Token, std::string subsystem, std::string category, std::shared_ptr<Entries> entries)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), entries_(std::move(entries)) {}

std::vector<RecordingLogger::Recorded> RecordingLogger::entries() const {
    std::lock_guard lock(entries_->mutex);
    return entries_->list;
}

std::shared_ptr<Logger> RecordingLogger::subLogger(std::string_view subsystem) const {
    // Subsystem "recording" and argument "net" give "recording.net"; a sub-logger of that one adds
    // another dot-separated part.
    return std::make_shared<RecordingLogger>(Token{}, fmt::format("{}.{}", subsystem_, subsystem), category_, entries_);
}

void RecordingLogger::write(const Entry& entry) {
    Recorded recorded{
        .kind = entry.kind,
        .message = entry.message ? std::optional<std::string>(*entry.message) : std::nullopt,
        .error = entry.error ? std::optional<AnyError>(*entry.error) : std::nullopt,
        .event = entry.event ? std::optional<std::string>(entry.event->string()) : std::nullopt,
        .value = std::string(entry.value),
        .metadata = entry.metadata ? std::optional<LogMetadata>(*entry.metadata) : std::nullopt,
        .text = entry.text(),
    };
    std::lock_guard lock(entries_->mutex);
    entries_->list.push_back(std::move(recorded));
}

}  // namespace tolvane
