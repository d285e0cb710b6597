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

#include <cstddef>
#include <string>

namespace tolvane {

// Starts the invocation and returns the child's process identifier at once.
// Throws `ProcessError` (`cannotStart`, naming the program) when it could not
// start.
pid_t startDetachedProcess(const ProcessInvocation& invocation);

// Starts the invocation detached as above, but with standard output on a
// pipe that this call reads to its end, and standard error on /dev/null.
// Returns what the child wrote once the pipe closes, without waiting for the
// child or looking at its status: the reaper collects it. Blocks the calling
// thread while reading. Throws `ProcessError`: `cannotStart`; `outputTooLarge`
// past `maximumOutputBytes` (the pipe is closed, so a writer gets SIGPIPE);
// `cannotCollect` when the pipe cannot be read.
std::string readOutputOfDetachedProcess(const ProcessInvocation& invocation,
                                        std::size_t maximumOutputBytes = std::size_t{64} << 20);

}  // namespace tolvane
