#pragma once
// Facts about the running process.
#include <string_view>

namespace tolvane {

// True when the process runs a test suite: its name is "xctest", or it is one
// of this build's test executables, which CTest runs as "<Module>Tests"
// (any name of at least one character followed by "Tests").
bool isRunningInTestEnvironment();

// The rule above, for a given process name.
bool isTestProcessName(std::string_view processName);

}  // namespace tolvane
