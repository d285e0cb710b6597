#include "Dispatch.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

struct JobFailed final : Error {
    std::string localizedDescription() const override { return "job failed"; }
};

TEST(TaskPool, TasksDeliverValuesAndErrors) {
    EXPECT_EQ(spawn([] { return 42; }).value(), 42);
    EXPECT_EQ(spawn([](std::stop_token token) { return token.stop_possible(); }).value(), true);

    std::atomic<bool> ran = false;
    spawn([&] { ran = true; }).value();
    EXPECT_TRUE(ran);

    auto failing = spawn([]() -> int { throw JobFailed{}; });
    auto outcome = failing.result();
    ASSERT_FALSE(outcome.has_value());
    ASSERT_NE(outcome.error().as<JobFailed>(), nullptr);
    EXPECT_THROW(failing.value(), JobFailed);
    // Every wait sees the very same error object.
    EXPECT_EQ(failing.result().error(), outcome.error());
}

TEST(TaskPool, MoveOnlyJobsAndValues) {
    auto owned = std::make_unique<int>(7);
    auto task = spawn([owned = std::move(owned)] { return std::make_shared<int>(*owned); });
    EXPECT_EQ(*task.value(), 7);
}

TEST(TaskPool, CancelWakesASleepingJobThroughAnyCopy) {
    std::atomic<bool> started = false;
    auto task = spawn([&](std::stop_token token) {
        started = true;
        return sleepFor(1h, token);
    });
    auto copy = task;
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    copy.cancel();
    EXPECT_TRUE(task.isCancelled());
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(task.value());  // woken, not slept through
}

TEST(TaskPool, SleepForTellsWhetherItSleptTheWholeTime) {
    std::stop_source source;
    EXPECT_TRUE(sleepFor(1ms, source.get_token()));
    EXPECT_TRUE(sleepFor(1ms, std::stop_token{}));
    source.request_stop();
    EXPECT_FALSE(sleepFor(1h, source.get_token()));
}

TEST(TaskPool, NoJobWaitsForAFreeThread) {
    // Every job waits until all of them are running at once: only a pool
    // that starts a thread per blocked job lets them all get there.
    constexpr int jobs = 24;
    TaskPool pool;
    std::atomic<int> running = 0;
    std::vector<Task<bool>> tasks;
    for (int i = 0; i < jobs; ++i) {
        tasks.push_back(pool.spawn([&] {
            ++running;
            return waitUntil([&] { return running.load() == jobs; });
        }));
    }
    for (auto& task : tasks) EXPECT_TRUE(task.value());
    EXPECT_GE(pool.threadCount(), static_cast<std::size_t>(jobs));
}

TEST(TaskPool, IdleThreadsRetireAndThePoolStartsAgain) {
    TaskPool pool(1ms);
    std::vector<Task<int>> tasks;
    for (int i = 0; i < 4; ++i) tasks.push_back(pool.spawn([i] { return i; }));
    for (auto& task : tasks) task.value();
    EXPECT_TRUE(waitUntil([&] { return pool.threadCount() == 0; }));
    EXPECT_EQ(pool.spawn([] { return 5; }).value(), 5);
}

TEST(TaskPool, AnIdleWorkerWakesForEveryJob) {
    // Each job comes after the last one ran: at once, while an idle worker
    // may still look for the next job, or once it sleeps. A job taken by
    // none, or a wake-up lost, leaves it waiting.
    for (const auto gap : {0us, 150us, 1000us}) {
        TaskPool pool;
        std::atomic<int> ran = 0;
        bool allRan = true;
        for (int i = 1; i <= 150 && allRan; ++i) {
            pool.spawn([&] { ++ran; });
            allRan = waitUntil([&] { return ran.load() == i; });
            std::this_thread::sleep_for(gap);
        }
        EXPECT_TRUE(allRan) << "stuck after " << ran.load() << " jobs, " << gap.count() << " us apart";
    }
}

TEST(TaskPool, DestroyingAPoolRunsTheJobsItWasGiven) {
    std::atomic<int> done = 0;
    {
        TaskPool pool;
        for (int i = 0; i < 50; ++i) pool.spawn([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 50);
}

TEST(TaskPool, SpawnsFromManyThreadsAtOnce) {
    constexpr int threads = 8;
    constexpr int perThread = 100;
    TaskPool pool(5ms);  // short idle time: workers retire while others spawn
    std::vector<std::vector<Task<int>>> tasks(threads);
    std::vector<std::jthread> spawners;
    for (int t = 0; t < threads; ++t) {
        spawners.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) tasks[t].push_back(pool.spawn([=] { return t * perThread + i; }));
        });
    }
    spawners.clear();  // joins
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < perThread; ++i) EXPECT_EQ(tasks[t][i].value(), t * perThread + i);
    }
}

}  // namespace
}  // namespace tolvane
