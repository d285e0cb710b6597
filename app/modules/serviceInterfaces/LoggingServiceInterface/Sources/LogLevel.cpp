/*
 * Maps each LogLevel to and from its stored name through one table, which also decodes the JSON
 * form.
 */
#include "LogLevel.h"
#include "LogLevelCoding.h"

#include <algorithm>

namespace tolvane {

namespace {

constexpr auto levels = enumerationTable<RawValueRow<LogLevel>>("LogLevel", {
    {LogLevel::trace, "trace"},
    {LogLevel::debug, "debug"},
    {LogLevel::info, "info"},
    {LogLevel::warn, "warn"},
    {LogLevel::error, "error"},
    {LogLevel::critical, "critical"},
});
// Fails the build unless the table lists exactly allLogLevels in the same order, so a new level
// must be added to both.
static_assert(std::ranges::equal(levels.allCases(), allLogLevels));

}  // namespace

std::string_view name(LogLevel level) { return levels.rawValue(level); }

std::optional<LogLevel> logLevel(std::string_view text) { return levels.fromRawValue(text); }

LogLevel Coding<LogLevel>::decode(const Decoder& decoder) { return levels.decode(decoder); }

}  // namespace tolvane
