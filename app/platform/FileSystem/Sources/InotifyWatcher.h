#pragma once
// The process's one inotify instance and the one thread that reads it.
//
// Watches are registered per path; several registrations may share one kernel
// watch (inotify gives one per inode), each getting the events of its own
// mask. Handlers run on the watcher thread, one at a time, in the order the
// kernel reported the events, and must be short (they post to a queue). The
// thread also runs one-shot timers, so that batching works without another
// thread.
//
// Every registration also receives IN_Q_OVERFLOW (events were lost: rescan)
// and IN_IGNORED (its kernel watch is gone: the item was deleted or its file
// system unmounted; nothing follows).
//
// Lifetime: created on first use, never destroyed. Safe to call from any
// thread, handlers included.
#include <sys/inotify.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class InotifyWatcher {
public:
    struct Event {
        std::uint32_t mask = 0;
        std::uint32_t cookie = 0;
        // The entry's name inside the watched folder; empty for events of the
        // watched item itself.
        std::string name;
        // Counts the events in the order the kernel queued them.
        std::uint64_t sequence = 0;
    };
    using Handler = std::function<void(const Event&)>;
    using Id = std::uint64_t;
    using Clock = std::chrono::steady_clock;

    static InotifyWatcher& shared();

    // Registers `handler` for the events of `mask` (IN_* bits) on `path`.
    // Events the kernel queued before the call are not delivered to it.
    // Throws PosixError; when the user's watch limit is reached (ENOSPC) the
    // text says so.
    Id addWatch(const std::filesystem::path& path, std::uint32_t mask, Handler handler);
    // Ends a registration; unknown or ended ids are ignored. When it returns,
    // the handler is not running and will not run again (from the watcher
    // thread itself it can only promise the second).
    void removeWatch(Id id);

    // The sequence number of the last event the kernel has queued so far:
    // events that happen after the call have higher numbers.
    std::uint64_t sequenceNow();

    // Runs `fn` on the watcher thread once `deadline` has come.
    Id runAt(Clock::time_point deadline, std::function<void()> fn);
    // The guarantee of `removeWatch` for a timer.
    void cancelTimer(Id id);

    // Stops reading the kernel queue while true, so that tests can overflow
    // it. Timers keep running.
    void setReadingPausedForTesting(bool paused);

    struct State;

private:
    InotifyWatcher();
    std::shared_ptr<State> state_;
};

}  // namespace tolvane
