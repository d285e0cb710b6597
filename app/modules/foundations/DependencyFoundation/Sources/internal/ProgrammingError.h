#pragma once
// How this module reports a misuse by the calling code.
#include <string_view>

namespace tolvane::dependency_detail {

// Logs the misuse; in debug builds also prints it and stops the program.
void programmingError(std::string_view message);

// Logs, prints and stops the program in every build.
[[noreturn]] void fatalProgrammingError(std::string_view message);

}  // namespace tolvane::dependency_detail
