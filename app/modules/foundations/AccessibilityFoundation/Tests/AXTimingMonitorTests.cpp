/*
 * Tests AXTimingMonitor against a manual clock. Reads add their duration to an accumulated total,
 * and the first read registers one repeating tick with the clock. Each tick's work runs on the run
 * loop of the thread that made that first read: it logs the total as a share of the period when
 * that share is above five percent, then resets the total. Tick work only happens once the test
 * runs that loop's pending work, so each check follows passPeriod with runPending. Reads through
 * copyValue are timed; parameterised reads are not.
 */
#include "AccessibilityFoundation.h"
#include "AccessibilityTestSupport.h"
#include "Dispatch.h"
#include "SystemLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::ManualAXTimingClock;

// Reads that together took `total`, then one period on this thread's loop.
std::vector<std::string> loggedAfterPeriodWithReads(std::chrono::nanoseconds total) {
    auto clock = std::make_shared<ManualAXTimingClock>();
    auto monitor = AXTimingMonitor::create(clock);
    ScopedLogCapture capture;
    auto start = monitor->readWillStart();
    clock->advance(total);
    monitor->readDidEnd(start);
    // passPeriod only fires the tick, and its logging waits on this thread's loop, so runPending
    // must come before the captured texts are read.
    clock->passPeriod();
    RunLoop::current().runPending();
    return capture.texts();
}

TEST(AXTimingMonitor, LogsTheShareOfThePeriodAboveFivePercent) {
    struct Case {
        std::chrono::nanoseconds readTime;
        std::vector<std::string> logged;
    };
    // The expected texts imply a ten-second period: 600 ms gives 6.00 % and 1250 ms gives 12.50 %.
    // One nanosecond over 500 ms is above the threshold, so it logs, although two decimals print
    // it as 5.00 %.
    const Case cases[] = {
        {600ms, {"[Log] ax time spent: 6.00%"}},
        {1250ms, {"[Log] ax time spent: 12.50%"}},
        {500ms, {}},  // exactly 5 % is not above it
        {500000001ns, {"[Log] ax time spent: 5.00%"}},
        {0ns, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loggedAfterPeriodWithReads(c.readTime), c.logged) << c.readTime.count() << " ns";
    }
}

TEST(AXTimingMonitor, EveryTickStartsTheNextPeriodFromZero) {
    auto clock = std::make_shared<ManualAXTimingClock>();
    auto monitor = AXTimingMonitor::create(clock);
    ScopedLogCapture capture;
    auto start = monitor->readWillStart();
    clock->advance(300ms);
    monitor->readDidEnd(start);
    clock->passPeriod();
    RunLoop::current().runPending();
    EXPECT_EQ(monitor->accumulatedReadTime(), 0ns) << "reset although nothing was logged";

    // Had the first 300 ms survived the tick, this 400 ms would sum to 700 ms, which is 7 %, and
    // would log.
    start = monitor->readWillStart();
    clock->advance(400ms);
    monitor->readDidEnd(start);
    clock->passPeriod();
    RunLoop::current().runPending();
    EXPECT_TRUE(capture.texts().empty()) << "0.3 s and 0.4 s fall in two periods, neither above 5 %";
}

TEST(AXTimingMonitor, TicksOnTheRunLoopOfTheThreadOfTheFirstRead) {
    auto clock = std::make_shared<ManualAXTimingClock>();
    auto monitor = AXTimingMonitor::create(clock);
    EXPECT_FALSE(monitor->isRunning());
    ScopedLogCapture capture;

    std::optional<RunLoop> readerLoop;
    std::jthread([&] {
        readerLoop = RunLoop::current();
        auto start = monitor->readWillStart();
        clock->advance(1s);
        monitor->readDidEnd(start);
    }).join();
    EXPECT_TRUE(monitor->isRunning());
    (void)monitor->readWillStart();
    // The read on the other thread started the ticks, so this second read registers no second one.
    EXPECT_EQ(clock->repeatCalls(), 1);

    // The tick fires, but its work goes to the reader thread's loop, which has ended and is never
    // run here, so the 1 s is neither logged nor reset.
    clock->passPeriod();
    RunLoop::current().runPending();
    EXPECT_TRUE(capture.texts().empty()) << "the tick waits for the reader's loop, not this thread's";
    EXPECT_EQ(monitor->accumulatedReadTime(), 1s);
}

TEST(AXTimingMonitor, ReleasedMonitorEndsItsTicks) {
    auto clock = std::make_shared<ManualAXTimingClock>();
    auto monitor = AXTimingMonitor::create(clock);
    (void)monitor->readWillStart();
    ASSERT_EQ(clock->runningTicks(), 1u);
    monitor.reset();
    // The tick of a released monitor reports false when it fires, and passPeriod takes that as the
    // end of the tick.
    clock->passPeriod();
    EXPECT_EQ(clock->runningTicks(), 0u);
    RunLoop::current().runPending();
}

TEST(AXTimingMonitor, ConcurrentReadsAddUpExactlyAndStartItOnce) {
    auto clock = std::make_shared<ManualAXTimingClock>();
    auto monitor = AXTimingMonitor::create(clock);
    constexpr int threads = 8;
    constexpr int readsEach = 1000;
    {
        std::vector<std::jthread> readers;
        for (int t = 0; t < threads; ++t) {
            readers.emplace_back([&] {
                // The clock never moves, so passing a start 1 ms earlier makes every read count
                // exactly 1 ms; the end of the block joins all readers before the checks.
                for (int i = 0; i < readsEach; ++i) monitor->readDidEnd(monitor->readWillStart() - 1ms);
            });
        }
    }
    EXPECT_EQ(clock->repeatCalls(), 1);
    EXPECT_EQ(monitor->accumulatedReadTime(), threads * readsEach * 1ms);
}

TEST(AXTimingMonitor, CopyValueTimesFailedReadsTooButNotParameterisedOnes) {
    auto clock = std::make_shared<ManualAXTimingClock>();
    auto monitor = AXTimingMonitor::create(clock);
    auto system = InMemoryAccessibility::create();
    auto element = system->addElement();
    system->setAttribute(element, "AXTitle", "Main");
    // Every read of the in-memory system moves the clock by 200 ms, so each timed read adds
    // exactly that much.
    system->setReadObserver([&](std::string_view) { clock->advance(200ms); });

    EXPECT_EQ(copyValue<std::string>(element, "AXTitle", *monitor), "Main");
    EXPECT_THROW(copyValue<std::string>(element, "AXRole", *monitor), AXError);
    EXPECT_THROW(copyValue<bool>(element, "AXTitle", *monitor), AXError);
    // A success, a missing attribute and a wrong type are all timed: 3 × 200 ms.
    EXPECT_EQ(monitor->accumulatedReadTime(), 600ms);

    system->setParameterizedAttribute(element, "AXStringForRange", [](const AXAttributeValue&) {
        return std::expected<AXAttributeValue, AXStatus>("text");
    });
    EXPECT_EQ(copyParameterizedValue<std::string>(element, "AXStringForRange", AXRange{0, 4}), "text");
    // copyParameterizedValue takes no monitor, so the total stays where it was.
    EXPECT_EQ(monitor->accumulatedReadTime(), 600ms);
}

}  // namespace
}  // namespace tolvane
