#pragma once
// The text of a variable map in log lines: ["NAME": "value", ...], each text
// escaped as in a string literal; an empty map is [:].
#include "ShellServiceInterface.h"

#include <string>

namespace tolvane::extension_events_internal {

std::string environmentDescription(const ShellService::Environment& environment);

}  // namespace tolvane::extension_events_internal
