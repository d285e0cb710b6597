/*
 * Owns one spawned child. `start` spawns it and opens a pidfd for it, `collect` reaps it without
 * blocking and caches how it ended, and `waitForTermination` waits on the pidfd, or sleeps in
 * short steps when there is none, until the child is reaped or the bound runs out. `release`, used
 * by the destructor and by move assignment, kills a child that is not yet reaped and waits until
 * it is.
 */
#include "ChildProcess.h"

#include "internal/Spawn.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace tolvane {

namespace {

// How often a child is looked at where the kernel gives no pidfd.
constexpr std::chrono::milliseconds pollWithoutPidfd{10};

ProcessTermination terminationOf(int status) {
    // `waitpid` is called without `WUNTRACED`, so a reaped status is either a signal death or an
    // exit.
    return WIFSIGNALED(status) ? ProcessTermination::signaled(WTERMSIG(status))
                               : ProcessTermination::exited(WEXITSTATUS(status));
}

}  // namespace

ChildProcess ChildProcess::start(const ProcessInvocation& invocation, const ChildProcessOptions& options) {
    const pid_t pid = process_internal::spawnChild(
        invocation, {.standardError = options.standardError, .inheritedDescriptors = options.inheritedDescriptors});
    return ChildProcess(pid, FileDescriptor(process_internal::openPidfd(pid)));
}

// The moved-from object gets pid 0, so its own `release` and every query on it do nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      pidfd_(std::move(other.pidfd_)),
      termination_(std::exchange(other.termination_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The current child is killed and reaped before this object takes over the other one.
        release();
        pid_ = std::exchange(other.pid_, 0);
        pidfd_ = std::move(other.pidfd_);
        termination_ = std::exchange(other.termination_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
    // Pid 0 marks an empty or moved-from object.
    if (pid_ > 0 && !collect()) {
        kill();
        // Killed: it ends at once, so this wait is short.
        while (!collect()) waitForTermination(std::chrono::milliseconds(100));
    }
    pidfd_.close();
    pid_ = 0;
}

bool ChildProcess::collect() {
    if (termination_) return true;
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid_, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid_) {
        termination_ = terminationOf(status);
        return true;
    }
    // Not ours any more (SIGCHLD ignored let the kernel take it): gone, how is lost.
    if (waited < 0) {
        // Signal 0 marks a child that is gone without any known status.
        termination_ = ProcessTermination::signaled(0);
        return true;
    }
    return false;
}

std::optional<ProcessTermination> ChildProcess::termination() {
    if (pid_ <= 0) return std::nullopt;
    collect();
    return termination_;
}

std::optional<ProcessTermination> ChildProcess::waitForTermination(std::chrono::milliseconds bound) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!collect()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        // The remaining time is truncated to whole milliseconds, so less than 1 ms left counts as
        // expired.
        if (left.count() <= 0) return std::nullopt;
        if (pidfd_.isOpen()) {
            pollfd ready{pidfd_.get(), POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1'000'000)));
        } else {
            // Waits at most 10 ms per step, or less when the deadline is closer.
            std::this_thread::sleep_for(std::min(left, pollWithoutPidfd));
        }
    }
    return termination_;
}

void ChildProcess::kill() {
    // Not yet collected, so the identifier is still this child's.
    if (pid_ > 0 && !collect()) ::kill(pid_, SIGKILL);
}

}  // namespace tolvane
