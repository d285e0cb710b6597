/*
 * Starts children in a session of their own and hands each to the shared reaper as soon as it
 * exists, so the caller never waits for them. The reading variant also gives the child a pipe as
 * standard output and reads it to end of file under a byte cap, never looking at the exit status.
 */
#include "DetachedProcess.h"

#include "ChildReaper.h"
#include "internal/Spawn.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace tolvane {

pid_t startDetachedProcess(const ProcessInvocation& invocation) {
    // The reaper first: a child must never start without someone to collect it.
    ChildReaper& reaper = ChildReaper::shared();
    const pid_t pid = process_internal::spawnChild(invocation, {.newSession = true});
    reaper.watch(pid);
    return pid;
}

std::string readOutputOfDetachedProcess(const ProcessInvocation& invocation, std::size_t maximumOutputBytes) {
    ChildReaper& reaper = ChildReaper::shared();
    process_internal::Pipe output = process_internal::makePipe(invocation);
    // Opened before the spawn, so a failure here is reported as cannotStart while no child exists
    // yet.
    const FileDescriptor discarded(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (discarded.get() < 0) {
        const int code = errno;
        throw ProcessError(ProcessError::Kind::cannotStart, invocation.program,
                           "/dev/null could not be opened: " + std::generic_category().message(code), code);
    }
    const pid_t pid = process_internal::spawnChild(
        invocation, {.standardOutput = output.writeEnd.get(), .standardError = discarded.get(), .newSession = true});
    reaper.watch(pid);
    // This process's copy of the write end must close, or the read below would never see end of
    // file.
    output.writeEnd.close();

    std::string text;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t count = ::read(output.readEnd.get(), buffer.data(), buffer.size());
        if (count == 0) return text;
        if (count < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            throw ProcessError(ProcessError::Kind::cannotCollect, invocation.program,
                               fmt::format("its output could not be read ({})", std::generic_category().message(code)),
                               code);
        }
        // The check runs before appending, so text never passes the cap and the subtraction cannot
        // wrap: with a cap of 100 and 90 bytes kept, a read of 20 throws.
        if (static_cast<std::size_t>(count) > maximumOutputBytes - text.size()) {
            throw ProcessError(ProcessError::Kind::outputTooLarge, invocation.program,
                               fmt::format("more than {} bytes on standard output", maximumOutputBytes));
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

}  // namespace tolvane
