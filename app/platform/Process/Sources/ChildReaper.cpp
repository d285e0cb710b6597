#include "ChildReaper.h"

#include "internal/Spawn.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvane {

namespace {

struct Child {
    pid_t pid;
    int pidfd;  // -1 when the kernel gave none; then the loop polls
};

// How often children without a pidfd are checked.
constexpr int kPollWithoutPidfdMilliseconds = 200;

// True once the child is gone: reaped now, or not ours to reap (already
// collected, or SIGCHLD ignored so the kernel collected it).
bool reap(const Child& child) {
    pid_t result;
    do {
        result = ::waitpid(child.pid, nullptr, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result == child.pid || result < 0;
}

}  // namespace

struct ChildReaper::State {
    std::mutex mutex;
    std::vector<pid_t> incoming;  // guarded by mutex
    bool stopping = false;        // guarded by mutex
    int wakeFd = -1;
    std::thread thread;

    void wake() const {
        std::uint64_t one = 1;
        while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    void run() {
        std::vector<Child> children;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                for (pid_t pid : incoming) children.push_back({pid, process_internal::openPidfd(pid)});
                incoming.clear();
            }
            std::erase_if(children, [](const Child& child) {
                if (!reap(child)) return false;
                if (child.pidfd >= 0) ::close(child.pidfd);
                return true;
            });

            std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
            bool anyWithoutPidfd = false;
            for (const Child& child : children) {
                if (child.pidfd >= 0) {
                    fds.push_back({child.pidfd, POLLIN, 0});
                } else {
                    anyWithoutPidfd = true;
                }
            }
            int ready = ::poll(fds.data(), fds.size(), anyWithoutPidfd ? kPollWithoutPidfdMilliseconds : -1);
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                std::uint64_t count;
                (void)!::read(wakeFd, &count, sizeof count);
            }
        }
        // Children still running are left to init once this process exits.
        for (const Child& child : children) {
            if (child.pidfd >= 0) ::close(child.pidfd);
        }
    }
};

ChildReaper& ChildReaper::shared() {
    static ChildReaper reaper;
    return reaper;
}

ChildReaper::ChildReaper() : state_(std::make_unique<State>()) {
    state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    state_->thread = std::thread([state = state_.get()] { state->run(); });
}

ChildReaper::~ChildReaper() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake();
    state_->thread.join();
    ::close(state_->wakeFd);
}

void ChildReaper::watch(pid_t pid) {
    {
        std::lock_guard lock(state_->mutex);
        state_->incoming.push_back(pid);
    }
    state_->wake();
}

}  // namespace tolvane
