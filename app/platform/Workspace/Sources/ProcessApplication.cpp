/*
 * Builds a RunningApplication from a process's executable. A process whose executable cannot be
 * read yields none, and the bundle fields stay empty unless a bundle contains the executable.
 */
#include "internal/ProcessApplication.h"

#include "Bundles.h"

namespace tolvane {

std::optional<RunningApplication> runningApplicationOfProcess(pid_t pid) {
    auto executable = executableOfProcess(pid);
    if (!executable) return std::nullopt;
    RunningApplication application;
    application.processIdentifier = pid;
    application.executablePath = *executable;
    if (auto bundle = Bundle::containingExecutable(*executable)) {
        application.bundlePath = bundle->path();
        application.bundleIdentifier = bundle->bundleIdentifier();
    }
    return application;
}

}  // namespace tolvane
