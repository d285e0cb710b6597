#pragma once
// Helpers of the launcher's end-to-end tests: bundles copied with changed
// Info.plist values, and the launcher's log lines read from its standard
// error.
#include "TestProcess.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::testing {

// Copies the program of a bundle (given by its executable) into
// `<folder>/<name>.app` with its Info.plist, changing the given keys (none
// removes one). Returns the copy's executable.
std::filesystem::path copyProgramBundle(const std::filesystem::path& executable, const std::filesystem::path& folder,
                                        std::string_view name,
                                        const std::map<std::string, std::optional<std::string>>& changes);

// One system-log line as the standard-error sink writes it:
// "<subsystem> [<category>] <<type>> <text>".
struct LogLine {
    std::string subsystem;
    std::string category;
    std::string type;
    std::string text;
};
std::optional<LogLine> parseLogLine(const std::string& line);

// The texts of the lines of a category, in order.
std::vector<std::string> logTexts(const std::vector<std::string>& lines, std::string_view category);

}  // namespace tolvane::testing
