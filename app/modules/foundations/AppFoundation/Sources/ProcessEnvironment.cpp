#include "ProcessEnvironment.h"

#include <cerrno>

namespace tolvane {

bool isTestProcessName(std::string_view processName) {
    constexpr std::string_view suffix = "Tests";
    return processName == "xctest" || (processName.size() > suffix.size() && processName.ends_with(suffix));
}

bool isRunningInTestEnvironment() {
    // glibc's short name is argv[0] without its folder, the platform's process
    // name. /proc/self/comm would cut it at 15 bytes.
    return isTestProcessName(program_invocation_short_name);
}

}  // namespace tolvane
