#pragma once
// The process runner: starts a program from an argument vector, reads its
// standard output to the end, and waits for it.
//
// - Standard input is /dev/null. Standard output is kept, up to a cap the
//   caller sets; a child that writes more is killed and the run fails with
//   `ProcessError::Kind::outputTooLarge`, so tool output never grows memory
//   without bound. Standard error is read apart at the same time, so a chatty
//   child can never block on a full pipe; only its tail is kept, unless the
//   caller asks for it whole (then it is held to the same cap, and the two
//   streams are also kept together in the order they were read).
// - The child inherits no descriptor beyond the three standard ones, and
//   starts with no signal blocked or ignored.
// - The runner waits for its own child by identifier, as the `ChildReaper`
//   does for the detached ones: neither ever collects the other's children.
//   Nothing in this system may set SIGCHLD to SIG_IGN, which would let the
//   kernel take every status (the run then fails with `cannotCollect`).
//
// Blocks the calling thread until the child has ended. Safe to call from any
// number of threads at once.
#include "ProcessInvocation.h"

#include <cstddef>

namespace tolvane {

// How a child ended: its exit status, or the signal that ended it.
struct ProcessTermination {
    enum class Reason { exited, signaled };
    Reason reason = Reason::exited;
    int value = 0;

    static ProcessTermination exited(int status) { return {Reason::exited, status}; }
    static ProcessTermination signaled(int signal) { return {Reason::signaled, signal}; }

    bool succeeded() const { return reason == Reason::exited && value == 0; }

    friend bool operator==(const ProcessTermination&, const ProcessTermination&) = default;
};

struct ProcessOutcome {
    ProcessTermination termination;
    std::string standardOutput;
    // The last bytes of standard error (at most `standardErrorTailBytes`).
    std::string standardErrorTail;
    // Empty unless the run kept standard error: all of it, and both streams
    // in the order the runner read them (which bytes written to the two at
    // nearly the same moment come first is up to the scheduler).
    std::string standardError;
    std::string mergedOutput;
};

struct ProcessRunLimits {
    // The most standard output (and, when kept, standard error) may hold.
    std::size_t maximumOutputBytes = std::size_t{64} << 20;
    std::size_t standardErrorTailBytes = 4096;
    // Keeps standard error whole and the merged output beside it.
    bool keepsStandardError = false;
};

// Runs the invocation to its end. A status other than 0 is not an error: the
// caller reads it from the outcome. Throws `ProcessError` when the child could
// not start (naming the program), wrote more than the cap to a stream that is
// kept, or its output or status could not be collected.
ProcessOutcome runProcess(const ProcessInvocation& invocation, const ProcessRunLimits& limits = {});

}  // namespace tolvane
