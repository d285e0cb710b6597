#include "LogLevel.h"
#include "LogLevelCoding.h"

namespace tolvane {

std::string_view name(LogLevel level) {
    switch (level) {
    case LogLevel::trace: return "trace";
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::warn: return "warn";
    case LogLevel::error: return "error";
    case LogLevel::critical: return "critical";
    }
    return "info";
}

std::optional<LogLevel> logLevel(std::string_view text) {
    for (LogLevel level : allLogLevels) {
        if (name(level) == text) return level;
    }
    return std::nullopt;
}

LogLevel Coding<LogLevel>::decode(const Decoder& decoder) {
    auto level = logLevel(decoder.decodeString());
    if (!level) throw decoder.dataCorruptedError("Cannot initialize LogLevel from invalid String value.");
    return *level;
}

}  // namespace tolvane
