#pragma once
// The one call to posix_spawnp, shared by the runner and detached children.
// Safe to call from any thread.
#include "FileSystem.h"
#include "ProcessInvocation.h"

#include <sys/types.h>

namespace tolvane::process_internal {

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

// Both ends close-on-exec, so a child another thread starts meanwhile never
// holds them open (which would keep a reader from ever seeing the end).
// Throws `ProcessError` (`cannotStart`, naming the invocation's program).
Pipe makePipe(const ProcessInvocation& invocation);

// Where the child's standard output and error go; standard input is always
// /dev/null, and no other descriptor is inherited.
struct ChildSetup {
    int standardOutput = -1;  // a descriptor to write to; -1: /dev/null
    int standardError = -1;   // a descriptor to write to; -1: the parent's
    bool newSession = false;
    // The exception: descriptors of this process the child gets as 3, 4, ...
    std::vector<int> inheritedDescriptors;
};

// Starts the child and returns its identifier. Throws `ProcessError`
// (`cannotStart`) when the invocation is malformed or the start fails.
pid_t spawnChild(const ProcessInvocation& invocation, const ChildSetup& setup);

// A descriptor that becomes readable once the child has ended, or -1 where
// the kernel offers none. The caller closes it.
int openPidfd(pid_t pid);

}  // namespace tolvane::process_internal
