#pragma once
// The stand-in's own channel of the system log.
#include <string_view>

namespace tolvane {

void logDefaultsError(std::string_view text);

}  // namespace tolvane
