/*
 * Runs a child with its standard output and error on two pipes, and drains both with poll until
 * the child closes them. It then waits for the child by its identifier before reporting anything.
 * Read problems come back as a Reading value rather than being thrown. That way the child is
 * killed if needed and collected first, and only then does a failure become a ProcessError
 * carrying the tail of standard error.
 */
#include "ProcessRunner.h"

#include "internal/Spawn.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace tolvane {

namespace {

using process_internal::Pipe;

// finished means both pipes closed. The two overflow values name which kept stream passed the cap.
// failed means poll itself failed, with the errno stored in failure.
enum class Reading { finished, outputOverflowed, errorOverflowed, failed };

// Reads both pipes until the child closes them, keeping standard output up to
// the cap and standard error whole (with the merged text) or only its tail.
Reading readUntilClosed(const Pipe& output, const Pipe& error, const ProcessRunLimits& limits,
                        ProcessOutcome& outcome, int& failure) {
    std::array<pollfd, 2> fds{pollfd{output.readEnd.get(), POLLIN, 0}, pollfd{error.readEnd.get(), POLLIN, 0}};
    std::array<char, 64 * 1024> buffer;
    // A descriptor set to -1 marks a pipe already closed; the loop ends once both are closed, that
    // is, once every holder of a write end has closed it.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            return Reading::failed;
        }
        // Standard output first: of bytes written to it before bytes written
        // to standard error, both waiting now, the merged text keeps the order.
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) {
                fds[i].fd = -1;  // closed by the child (or unreadable): ignored by poll from now on
                continue;
            }
            const std::string_view bytes(buffer.data(), static_cast<std::size_t>(count));
            if (i == 0) {
                // Checked before appending, so the kept text never passes the cap and the
                // subtraction cannot wrap.
                if (bytes.size() > limits.maximumOutputBytes - outcome.standardOutput.size())
                    return Reading::outputOverflowed;
                outcome.standardOutput += bytes;
            } else if (limits.keepsStandardError) {
                if (bytes.size() > limits.maximumOutputBytes - outcome.standardError.size())
                    return Reading::errorOverflowed;
                outcome.standardError += bytes;
            } else {
                std::string& tail = outcome.standardErrorTail;
                tail += bytes;
                // The tail grows to twice its size before being cut, so bytes are moved only now
                // and then: with 4096 tail bytes, passing 8192 cuts it back to the last 4096.
                if (tail.size() > 2 * limits.standardErrorTailBytes)
                    tail.erase(0, tail.size() - limits.standardErrorTailBytes);
            }
            // Every byte of either stream is appended here in read order, so the merged text mixes
            // the two exactly as they were taken from the pipes.
            if (limits.keepsStandardError) outcome.mergedOutput += bytes;
        }
    }
    return Reading::finished;
}

}  // namespace

ProcessOutcome runProcess(const ProcessInvocation& invocation, const ProcessRunLimits& limits) {
    Pipe output = process_internal::makePipe(invocation);
    Pipe error = process_internal::makePipe(invocation);
    const pid_t pid = process_internal::spawnChild(
        invocation, {.standardOutput = output.writeEnd.get(), .standardError = error.writeEnd.get()});
    // The parent's write ends close right after the spawn, so end of file on each pipe means the
    // child is done writing.
    output.writeEnd.close();
    error.writeEnd.close();

    ProcessOutcome outcome;
    int readFailure = 0;
    const Reading reading = readUntilClosed(output, error, limits, outcome, readFailure);
    std::string& tail = outcome.standardErrorTail;
    if (limits.keepsStandardError) {
        const std::string_view whole = outcome.standardError;
        // Keeps the last standardErrorTailBytes of the whole text: with 10000 bytes kept and a
        // 4096-byte tail, it starts at offset 5904; shorter text is kept whole.
        tail = whole.substr(whole.size() - std::min(whole.size(), limits.standardErrorTailBytes));
    } else if (tail.size() > limits.standardErrorTailBytes) {
        tail.erase(0, tail.size() - limits.standardErrorTailBytes);
    }
    // Not yet collected, so the identifier is still this child's.
    if (reading != Reading::finished) ::kill(pid, SIGKILL);
    output.readEnd.close();
    error.readEnd.close();

    // Waits before any throw below, so the child is collected on every path; after an overflow or
    // a read failure, the kill above keeps this wait from blocking on a child still running.
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    const int waitFailure = waited < 0 ? errno : 0;

    using Kind = ProcessError::Kind;
    // When several things went wrong, an overflow is reported first, then a read failure, then a
    // lost status.
    if (reading == Reading::outputOverflowed || reading == Reading::errorOverflowed)
        throw ProcessError(Kind::outputTooLarge, invocation.program,
                           fmt::format("more than {} bytes on standard {}", limits.maximumOutputBytes,
                                       reading == Reading::outputOverflowed ? "output" : "error"),
                           0, tail);
    if (reading == Reading::failed)
        throw ProcessError(Kind::cannotCollect, invocation.program,
                           fmt::format("its output could not be read ({})", std::generic_category().message(readFailure)),
                           readFailure, tail);
    if (waitFailure)
        throw ProcessError(Kind::cannotCollect, invocation.program,
                           fmt::format("its exit status was lost ({})", std::generic_category().message(waitFailure)),
                           waitFailure, tail);

    // Without WUNTRACED, waitpid returns only ended children, so a status that is not signaled is
    // a normal exit: exit(3) gives exited(3) and SIGKILL gives signaled(9).
    outcome.termination = WIFSIGNALED(status) ? ProcessTermination::signaled(WTERMSIG(status))
                                              : ProcessTermination::exited(WEXITSTATUS(status));
    return outcome;
}

}  // namespace tolvane
