#pragma once
// Timers: one thread per `Timer` that sleeps until the earliest deadline of a
// heap of pending timers and fires them in deadline order (equal deadlines in
// the order they were armed). `after(duration, fn)` uses the process's timer.
//
// A timer's function runs on the timer thread and holds it up while it runs:
// keep it short (post to a queue, spawn a task, resume a continuation).
// It must not throw.
//
// Everything here is safe to call from any thread.
#include <chrono>
#include <functional>
#include <memory>

namespace tolvane {

namespace detail {
struct TimerEntry;
}

// Cancels one armed timer. Copies refer to the same timer; an empty handle
// (default-constructed) refers to none. Dropping a handle does not cancel.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerEntry> entry) : entry_(std::move(entry)) {}

    // Keeps the timer from firing and releases its function at once (not at
    // the deadline). Returns true when this call stopped it; false when it
    // had already fired (or begun to), was cancelled before, or the handle
    // is empty. Does not wait for a function that is running.
    bool cancel() const;

private:
    std::shared_ptr<detail::TimerEntry> entry_;
};

class Timer {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the timer thread.
    Timer();
    // Drops every pending timer and joins the thread (after a running
    // function returns). Must not be called from a timer function.
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // The process's timer; lives until the process exits.
    static Timer& shared();

    // Runs `fn` on the timer thread once `duration` has passed.
    TimerHandle after(std::chrono::nanoseconds duration, std::move_only_function<void()> fn);
    // Runs `fn` on the timer thread once `deadline` has come.
    TimerHandle at(Clock::time_point deadline, std::move_only_function<void()> fn);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// `Timer::shared().after(duration, fn)`.
TimerHandle after(std::chrono::nanoseconds duration, std::move_only_function<void()> fn);

// The time `duration` from now, saturated at the clock's range: a delay too
// long to add (nanoseconds::max() for "never") is the farthest deadline
// instead of one that wrapped into the past.
Timer::Clock::time_point deadlineAfter(std::chrono::nanoseconds duration);

}  // namespace tolvane
