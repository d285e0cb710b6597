#pragma once
// A child process that its owner keeps and waits for: a program that runs
// beside this one for a while (an extension the editor talks to), unlike a
// run to completion (`runProcess`) or a detached child nobody waits for.
//
// The child starts with standard input and output on /dev/null, standard
// error where the owner says (else the parent's), no signal blocked or
// ignored, and no descriptor beyond the ones the owner hands over: those
// become its descriptors 3, 4, ... in the order given.
//
// The owner waits for the child by its identifier (never for "any child"),
// so no other waiter takes it. A `ChildProcess` still running when it is
// destroyed is killed and collected, so it never outlives its owner unseen.
//
// One object is used by one thread at a time; different objects may be used
// from different threads.
#include "ProcessInvocation.h"
#include "ProcessRunner.h"

#include "FileSystem.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

namespace tolvane {

struct ChildProcessOptions {
    // Open descriptors of this process the child gets as 3, 4, ..., in order.
    std::vector<int> inheritedDescriptors;
    // Where the child's standard error goes; -1: this process's.
    int standardError = -1;
};

class ChildProcess {
public:
    // Starts the child. Throws `ProcessError` (`cannotStart`, naming the
    // program) when it could not start.
    static ChildProcess start(const ProcessInvocation& invocation, const ChildProcessOptions& options = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    // Kills and collects a child still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t processIdentifier() const { return pid_; }

    // How the child ended, without waiting; none while it runs.
    std::optional<ProcessTermination> termination();
    // Waits up to `bound` for the child to end; none when it still runs.
    std::optional<ProcessTermination> waitForTermination(std::chrono::milliseconds bound);
    // Kills the child (SIGKILL) unless it has ended already; does not wait.
    void kill();

private:
    ChildProcess(pid_t pid, FileDescriptor pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    void release();
    // Collects the child when it has ended; true once collected.
    bool collect();

    pid_t pid_ = 0;
    // Readable once the child has ended; closed where the kernel gave none.
    FileDescriptor pidfd_;
    std::optional<ProcessTermination> termination_;
};

}  // namespace tolvane
