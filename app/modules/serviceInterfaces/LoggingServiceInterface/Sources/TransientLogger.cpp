#include "TransientLogger.h"

#include <fmt/format.h>

namespace tolvane {

std::string errorLogText(std::optional<std::string_view> message, const AnyError& error) {
    std::string text = "[Error] ";
    if (message) text += fmt::format("{}: ", *message);
    text += error.localizedDescription();
    if (std::string debug = error.debugDescription(); !debug.empty()) {
        text += "\n\ndebugDescription: ";
        text += debug;
    }
    return text;
}

TransientLogger::TransientLogger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), channel_(subsystem_, category_) {}

std::shared_ptr<Logger> TransientLogger::subLogger(std::string_view subsystem) const {
    return std::make_shared<TransientLogger>(fmt::format("{}.{}", subsystem_, subsystem), category_);
}

void TransientLogger::trace(std::string_view message) {
    channel_.write(LogEntryType::debug, fmt::format("[Trace] {}", message));
}

void TransientLogger::debug(std::string_view message) {
    channel_.write(LogEntryType::debug, fmt::format("[Debug] {}", message));
}

void TransientLogger::info(std::string_view message) {
    channel_.write(LogEntryType::info, fmt::format("[Info] {}", message));
}

void TransientLogger::log(std::string_view message) {
    channel_.write(LogEntryType::defaultType, fmt::format("[Log] {}", message));
}

void TransientLogger::notice(std::string_view message) {
    channel_.write(LogEntryType::defaultType, fmt::format("[Notice] {}", message));
}

void TransientLogger::error(std::string_view message) {
    channel_.write(LogEntryType::error, fmt::format("[Error] {}", message));
}

void TransientLogger::error(const AnyError& error) { this->error(std::nullopt, error); }

void TransientLogger::error(std::optional<std::string_view> message, const AnyError& error) {
    channel_.write(LogEntryType::error, errorLogText(message, error));
}

void TransientLogger::record(StaticString event, std::string_view, const std::optional<LogMetadata>&) {
    // The system log keeps the event's name only.
    channel_.write(LogEntryType::defaultType, fmt::format("[Event] {}", event.string()));
}

}  // namespace tolvane
