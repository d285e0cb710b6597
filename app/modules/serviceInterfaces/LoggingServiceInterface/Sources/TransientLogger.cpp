/*
 * Implements the fallback logger: each entry's kind is mapped to a system-log type, and the
 * entry's formatted text goes to the channel named by this logger's subsystem and category.
 */
#include "TransientLogger.h"

#include <fmt/format.h>

namespace tolvane {

namespace {

// Trace and debug share the debug type, and log, notice and event share the default type, so only
// the text prefix tells them apart.
LogEntryType entryType(Logger::Entry::Kind kind) {
    switch (kind) {
    case Logger::Entry::Kind::trace:
    case Logger::Entry::Kind::debug: return LogEntryType::debug;
    case Logger::Entry::Kind::info: return LogEntryType::info;
    case Logger::Entry::Kind::log:
    case Logger::Entry::Kind::notice:
    case Logger::Entry::Kind::event: return LogEntryType::defaultType;
    case Logger::Entry::Kind::error: return LogEntryType::error;
    }
    return LogEntryType::defaultType;
}

}  // namespace

// channel_ is built from the members, not from the moved-from parameters; this depends on
// subsystem_ and category_ being declared before channel_.
TransientLogger::TransientLogger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), channel_(subsystem_, category_) {}

std::shared_ptr<Logger> TransientLogger::subLogger(std::string_view subsystem) const {
    return std::make_shared<TransientLogger>(fmt::format("{}.{}", subsystem_, subsystem), category_);
}

void TransientLogger::write(const Entry& entry) {
    // The system log keeps an event's name only.
    channel_.write(entryType(entry.kind), entry.text());
}

}  // namespace tolvane
