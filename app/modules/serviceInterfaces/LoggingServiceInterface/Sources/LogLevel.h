#pragma once
// The six levels of the logging interface, from least to most severe.
// Levels are stored and sent by name ("trace" ... "critical", in JSON that
// string, see LogLevelCoding.h); they compare by severity.
#include <array>
#include <optional>
#include <string_view>

namespace tolvane {

enum class LogLevel { trace, debug, info, warn, error, critical };

inline constexpr std::array<LogLevel, 6> allLogLevels{LogLevel::trace, LogLevel::debug, LogLevel::info,
                                                      LogLevel::warn,  LogLevel::error, LogLevel::critical};

// The level's stored name.
std::string_view name(LogLevel level);

// The level with exactly this name; none for any other text ("warning",
// "Info").
std::optional<LogLevel> logLevel(std::string_view name);

}  // namespace tolvane
