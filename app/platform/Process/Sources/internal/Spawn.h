#pragma once
// The one call to posix_spawnp, shared by the runner and detached children.
// Safe to call from any thread.
#include "ProcessInvocation.h"

#include <sys/types.h>

namespace tolvane::process_internal {

// Where the child's standard output and error go; standard input is always
// /dev/null, and no other descriptor is inherited.
struct ChildSetup {
    int standardOutput = -1;  // a descriptor to write to; -1: /dev/null
    int standardError = -1;   // a descriptor to write to; -1: the parent's
    bool newSession = false;
};

// Starts the child and returns its identifier. Throws `ProcessError`
// (`cannotStart`) when the invocation is malformed or the start fails.
pid_t spawnChild(const ProcessInvocation& invocation, const ChildSetup& setup);

}  // namespace tolvane::process_internal
