#pragma once
// The accessibility timing monitor: how much wall-clock time the process
// spends in attribute reads, logged when that share exceeds 5 % of a period.
//
// Every timed read calls `readWillStart()` and, when it ends (succeeded or
// failed), `readDidEnd(start)`, which adds the elapsed time to the period's
// total in one atomic step. The first `readWillStart()` of a monitor starts
// it, once even when several threads read at the same time: from then on its
// clock ticks every 10 seconds for good, and each tick is performed on the
// run loop of the thread that made that first read. A tick takes the total
// and resets it to 0 in one step, and logs "ax time spent: <share>%" (two
// decimals) at the log level when the share of the 10 seconds is above 5 %.
// The period always counts as exactly 10 seconds. If the starting thread never
// runs its run loop, nothing is ever logged.
//
// Lifecycle: created by `create`; `shared()` is the process's monitor over
// the system clock, which the attribute reader reports to. A monitor's ticks
// stop when it is released. Safe to call from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tolvane {

// Where a monitor takes the time and its ticks from; tests drive both.
class AXTimingClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Runs each time the period has passed; returning false ends the ticks.
    using Tick = std::function<bool()>;

    virtual ~AXTimingClock() = default;

    // Can be called from any thread.
    virtual TimePoint now() const = 0;
    // Calls `tick` every `period` from now on, on a thread of the clock's.
    virtual void repeat(std::chrono::nanoseconds period, Tick tick) = 0;

    // The steady clock, ticking on the process's timer thread.
    static std::shared_ptr<AXTimingClock> system();
};

class AXTimingMonitor : public std::enable_shared_from_this<AXTimingMonitor> {
    struct Token {};

public:
    using TimePoint = AXTimingClock::TimePoint;

    static constexpr std::chrono::seconds period{10};
    // Shares of the period above this many percent are logged.
    static constexpr double loggedSharePercent = 5;

    static std::shared_ptr<AXTimingMonitor> create(std::shared_ptr<AXTimingClock> clock);
    // The process's monitor; lives until the process ends.
    static AXTimingMonitor& shared();

    AXTimingMonitor(Token, std::shared_ptr<AXTimingClock> clock);
    AXTimingMonitor(const AXTimingMonitor&) = delete;
    AXTimingMonitor& operator=(const AXTimingMonitor&) = delete;

    // Starts the monitor when it is not running yet; returns the time the
    // read starts.
    TimePoint readWillStart();
    // Adds the time since `start` to the period's total.
    void readDidEnd(TimePoint start);

    bool isRunning() const;
    // The read time of the period so far.
    std::chrono::nanoseconds accumulatedReadTime() const;

private:
    void start();
    void tick();

    std::shared_ptr<AXTimingClock> clock_;
    std::once_flag started_;
    std::atomic<bool> running_ = false;
    // Nanoseconds: integers add up exactly whatever the order of the reads.
    std::atomic<std::int64_t> accumulatedNanoseconds_ = 0;
};

}  // namespace tolvane
