#pragma once
// One process seen as an application: its program and the bundle around it.
#include "WorkspaceI.h"

#include <optional>

namespace tolvane {

// None when the process is gone or its program cannot be read (another
// user's process, a kernel thread).
std::optional<RunningApplication> runningApplicationOfProcess(pid_t pid);

}  // namespace tolvane
