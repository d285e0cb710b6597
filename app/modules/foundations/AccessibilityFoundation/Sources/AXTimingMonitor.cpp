/*
 * Measures how much time accessibility reads take. Callers bracket each read with readWillStart
 * and readDidEnd, which add the elapsed time to an atomic total. The first readWillStart starts a
 * repeating clock that, every period, hands tick to the run loop of that first caller. tick takes
 * and resets the total, turns it into a percent of the period and logs it above a threshold. The
 * clock can be injected; the system one uses the steady clock and timers.
 */
#include "AXTimingMonitor.h"

#include "Dispatch.h"
#include "LoggingServiceInterface.h"

#include <fmt/format.h>

#include <algorithm>

namespace tolvane {

namespace {

class SystemAXTimingClock final : public AXTimingClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    void repeat(std::chrono::nanoseconds period, Tick tick) override {
        arm(period, std::make_shared<Tick>(std::move(tick)));
    }

private:
    // One timer at a time: each firing arms the next.
    static void arm(std::chrono::nanoseconds period, std::shared_ptr<Tick> tick) {
        // Arms again only while the tick returns true, so returning false ends the chain.
        after(period, [period, tick] {
            if ((*tick)()) arm(period, tick);
        });
    }
};

}  // namespace

std::shared_ptr<AXTimingClock> AXTimingClock::system() { return std::make_shared<SystemAXTimingClock>(); }

AXTimingMonitor::AXTimingMonitor(Token, std::shared_ptr<AXTimingClock> clock) : clock_(std::move(clock)) {}

std::shared_ptr<AXTimingMonitor> AXTimingMonitor::create(std::shared_ptr<AXTimingClock> clock) {
    return std::make_shared<AXTimingMonitor>(Token{}, std::move(clock));
}

AXTimingMonitor& AXTimingMonitor::shared() {
    // Kept behind a heap pointer that is never deleted, so the shared monitor outlives static
    // destruction.
    static auto* monitor = new std::shared_ptr<AXTimingMonitor>(create(AXTimingClock::system()));
    return **monitor;
}

AXTimingMonitor::TimePoint AXTimingMonitor::readWillStart() {
    // call_once makes only the first read, from whichever thread, start the timer.
    std::call_once(started_, [this] { start(); });
    return clock_->now();
}

void AXTimingMonitor::readDidEnd(TimePoint start) {
    // Clamped at zero, so an end time earlier than the start never subtracts from the total.
    auto elapsed = std::max(clock_->now() - start, TimePoint::duration::zero());
    accumulatedNanoseconds_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

bool AXTimingMonitor::isRunning() const { return running_.load(); }

std::chrono::nanoseconds AXTimingMonitor::accumulatedReadTime() const {
    return std::chrono::nanoseconds(accumulatedNanoseconds_.load());
}

void AXTimingMonitor::start() {
    RunLoop loop = RunLoop::current();
    // The tick is held weakly: once the monitor is gone, the expired check returns false and the
    // clock stops repeating.
    clock_->repeat(period, [loop, tick = bindWeak(this, &AXTimingMonitor::tick)] {
        if (tick.expired()) return false;
        loop.perform(tick);
        return true;
    });
    running_.store(true);
}

void AXTimingMonitor::tick() {
    // The exchange reads and resets in one step, so reads ending during tick count toward the next
    // period.
    std::int64_t nanoseconds = accumulatedNanoseconds_.exchange(0);
    // Both counts are exact doubles, so exactly 0.5 s of 10 s is exactly 5.
    double share = static_cast<double>(nanoseconds) * 100 /
                   static_cast<double>(std::chrono::nanoseconds(period).count());
    // Logged with two decimals only when above loggedSharePercent; the total was reset either way.
    if (share > loggedSharePercent) defaultLogger()->log(fmt::format("ax time spent: {:.2f}%", share));
}

}  // namespace tolvane
