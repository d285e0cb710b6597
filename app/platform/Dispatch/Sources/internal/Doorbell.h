#pragma once
// How a queue's threads sleep until work arrives, in place of a condition
// variable: a thread woken from one takes the queue's mutex back as if
// others waited for it, so its next unlock makes a system call that wakes
// nobody. Here the sleeper takes the mutex as anyone does, and a ring costs
// a system call only when someone sleeps.
//
// `enter`, `leave` and `ring` run under the queue's mutex; `sleep` and
// `wake` outside it.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

namespace tolvane::dispatch_internal {

class Doorbell {
public:
    // Counts the caller as asleep; the ticket it sleeps on.
    std::uint32_t enter() {
        ++sleepers_;
        return rings_.load(std::memory_order_relaxed);
    }
    void leave() { --sleepers_; }

    // Whether anyone sleeps; then a ring is counted, for `wake` to send once
    // the mutex is free.
    bool ring() {
        if (sleepers_ == 0) return false;
        rings_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    void wake(int threads = 1) {
        ::syscall(SYS_futex, &rings_, FUTEX_WAKE_PRIVATE, threads, nullptr, nullptr, 0);
    }
    void wakeAll() { wake(INT_MAX); }

    // Until a ring after `ticket` or the deadline (steady clock); may return
    // early, so the caller looks again.
    void sleep(std::uint32_t ticket, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
        static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
        if (!deadline) {
            ::syscall(SYS_futex, &rings_, FUTEX_WAIT_PRIVATE, ticket, nullptr, nullptr, 0);
            return;
        }
        // An absolute time on the monotonic clock, which the steady clock reads.
        const auto since = deadline->time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        if (since.count() < 0) return;
        const timespec at{static_cast<time_t>(seconds.count()),
                          static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
        ::syscall(SYS_futex, &rings_, FUTEX_WAIT_BITSET_PRIVATE, ticket, &at, nullptr, FUTEX_BITSET_MATCH_ANY);
    }

private:
    std::atomic<std::uint32_t> rings_{0};
    std::size_t sleepers_ = 0;
};

}  // namespace tolvane::dispatch_internal
