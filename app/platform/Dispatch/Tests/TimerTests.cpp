#include "Dispatch.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// Records what ran, in order, from any thread.
class Record {
public:
    void add(std::string item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    std::vector<std::string> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> items_;
};

TEST(Timer, FiresInDeadlineOrderThenArmingOrder) {
    Timer timer;
    Record record;
    // Hold the timer thread until everything is armed, so the order below
    // cannot depend on how fast this test runs.
    std::promise<void> gate;
    timer.after(0s, [opened = gate.get_future()] { opened.wait(); });
    auto base = Timer::Clock::now();
    timer.at(base + 20ms, [&] { record.add("late"); });
    timer.at(base + 10ms, [&] { record.add("early 1"); });
    timer.at(base + 10ms, [&] { record.add("early 2"); });
    gate.set_value();
    ASSERT_TRUE(waitUntil([&] { return record.items().size() == 3; }));
    EXPECT_EQ(record.items(), (std::vector<std::string>{"early 1", "early 2", "late"}));
}

// Arming a timer due after the earliest one leaves the thread asleep; one due
// before it must wake the thread, or it would fire only after the later one.
TEST(Timer, ATimerArmedBeforeThePendingOneIsStillFiredFirst) {
    Timer timer;
    std::atomic<bool> fired = false;
    timer.after(1h, [] {});
    timer.after(2h, [] {});
    timer.after(0s, [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired.load(); }));
}

TEST(Timer, CancelReleasesTheFunctionAtOnce) {
    Timer timer;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    auto handle = timer.after(1h, [captured = std::move(captured)] { ++*captured; });
    EXPECT_TRUE(handle.cancel());
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(handle.cancel());
    EXPECT_FALSE(TimerHandle{}.cancel());
}

TEST(Timer, CancelAfterFiringChangesNothing) {
    std::atomic<int> fired = 0;
    auto handle = after(0s, [&] { ++fired; });
    ASSERT_TRUE(waitUntil([&] { return fired.load() == 1; }));
    EXPECT_FALSE(handle.cancel());
    EXPECT_EQ(fired.load(), 1);
}

TEST(Timer, DestroyingATimerDropsItsPendingFunctions) {
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    {
        Timer timer;
        timer.after(1h, [captured = std::move(captured)] {});
    }
    EXPECT_TRUE(watch.expired());
}

// A delay too long to add to the clock means "never", not a deadline that
// wrapped into the past. A timer armed after it with no delay fires first,
// so once that one has run, a wrapped deadline would have fired too.
TEST(Timer, AnEndlessDelayNeverComesDue) {
    constexpr auto never = std::chrono::nanoseconds::max();
    EXPECT_EQ(deadlineAfter(never), Timer::Clock::time_point::max());
    EXPECT_LT(deadlineAfter(-1h), Timer::Clock::now());
    EXPECT_LT(deadlineAfter(std::chrono::nanoseconds::min()), Timer::Clock::now());

    std::atomic<bool> timerFired = false;
    auto timer = after(never, [&] { timerFired = true; });
    MainQueue queue;
    queue.bindToCurrentThread();
    bool jobRan = false;
    auto job = queue.postAfter(never, [&] { jobRan = true; });
    std::atomic<bool> marker = false;
    after(0s, [&] { marker = true; });
    ASSERT_TRUE(waitUntil([&] { return marker.load(); }));
    queue.pump();
    EXPECT_FALSE(timerFired);
    EXPECT_FALSE(jobRan);
    EXPECT_TRUE(timer.cancel());
    EXPECT_TRUE(job.cancel());

    std::stop_source stop;
    auto sleeper = spawn([token = stop.get_token()] { return sleepFor(never, token); });
    EXPECT_FALSE(waitUntil([&] { return sleeper.isFinished(); }, 50ms)) << "still asleep";
    stop.request_stop();
    EXPECT_FALSE(sleeper.value()) << "woken by the stop, not done sleeping";
}

TEST(Timer, EachTimerEitherFiresOrIsCancelledNeverBoth) {
    // Arming threads race the timer thread and cancelling threads.
    constexpr int threads = 6;
    constexpr int perThread = 200;
    std::atomic<int> fired = 0;
    std::atomic<int> cancelled = 0;
    std::vector<std::jthread> racers;
    for (int t = 0; t < threads; ++t) {
        racers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                auto handle = after(std::chrono::microseconds((t + i) % 50), [&] { ++fired; });
                if (i % 2 == 0 && handle.cancel()) ++cancelled;
            }
        });
    }
    racers.clear();
    ASSERT_TRUE(waitUntil([&] { return fired.load() + cancelled.load() == threads * perThread; }));
}

}  // namespace
}  // namespace tolvane
