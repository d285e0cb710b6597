#pragma once
// Starting a child that nobody waits for.
//
// The child leads a session of its own (signals meant for the parent's
// terminal never reach it), starts with no signal blocked or ignored, has
// standard input and output on /dev/null, shares the parent's standard error
// and inherits no other descriptor. The `ChildReaper` collects it once it
// exits, so it never lingers as a zombie.
//
// Safe to call from any thread.
#include "ProcessInvocation.h"

#include <sys/types.h>

namespace tolvane {

// Starts the invocation and returns the child's process identifier at once.
// Throws `ProcessError` (`cannotStart`, naming the program) when it could not
// start.
pid_t startDetachedProcess(const ProcessInvocation& invocation);

}  // namespace tolvane
