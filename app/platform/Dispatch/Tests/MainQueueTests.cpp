/*
 * Tests for MainQueue, a queue of jobs that may be posted from any thread but run only on the one
 * thread bound to it. A job waits until that thread calls pump, pumpUntil or run. A pump runs only
 * the jobs that were ready when it began. run keeps serving jobs until stop, and stop may be
 * queued as a job or called from another thread. Delayed jobs from postAfter can be cancelled, and
 * they are dropped unrun when their queue is destroyed first. MainQueue::main gives the same
 * instance on every call.
 */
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

// With no thread bound, jobs from this thread and from another are both held. The first pump after
// binding runs them in posting order, and its return value (2 here) counts the jobs it ran.
TEST(MainQueue, JobsPostedBeforeBindingWaitForTheBoundThread) {
    MainQueue queue;
    std::vector<int> order;  // touched by jobs only, all on this thread
    queue.post([&] { order.push_back(1); });
    // The posting thread is joined before the checks, so its job is surely in the queue before
    // anything is bound or pumped.
    std::jthread([&] { queue.post([&] { order.push_back(2); }); }).join();
    EXPECT_FALSE(queue.isMainThread());
    EXPECT_TRUE(order.empty());

    queue.bindToCurrentThread();
    EXPECT_TRUE(queue.isMainThread());
    EXPECT_EQ(queue.pump(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainQueue, IsBoundToOneThreadOnly) {
    MainQueue queue;
    queue.bindToCurrentThread();
    queue.bindToCurrentThread();  // again on the same thread: fine
    std::jthread([&] {
        EXPECT_FALSE(queue.isMainThread());
        // Once a thread is bound, binding and pumping from any other thread throw logic_error, and
        // the binding stays with the first thread.
        EXPECT_THROW(queue.bindToCurrentThread(), std::logic_error);
        EXPECT_THROW(queue.pump(), std::logic_error);
    }).join();
    EXPECT_TRUE(queue.isMainThread());
}

// A job posted from inside a running job is left for a later pump. The first pump returns 1 with
// ran at 1, the second runs the nested job, and the third finds nothing and returns 0.
TEST(MainQueue, PostNeverRunsInlineAndPumpRunsOnlyWhatWasReady) {
    MainQueue queue;
    queue.bindToCurrentThread();
    int ran = 0;
    queue.post([&] {
        ++ran;
        queue.post([&] { ++ran; });
    });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(queue.pump(), 1u);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(queue.pump(), 1u);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(queue.pump(), 0u);
}

TEST(MainQueue, KeepsEachPostersOrderUnderConcurrentPosting) {
    constexpr int posters = 6;
    constexpr int perPoster = 300;
    MainQueue queue;
    queue.bindToCurrentThread();
    std::vector<std::vector<int>> seen(posters);  // written by jobs on this thread
    int total = 0;
    std::vector<std::jthread> threads;
    for (int p = 0; p < posters; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perPoster; ++i) {
                // Jobs from different posters may interleave, but each poster's list must come out
                // as 0 through 299 in order.
                queue.post([&, p, i] {
                    EXPECT_TRUE(queue.isMainThread());
                    seen[p].push_back(i);
                    ++total;
                });
            }
        });
    }
    // pumpUntil keeps pumping until the predicate holds. A false result means it gave up before
    // all 6 × 300 = 1800 jobs ran.
    ASSERT_TRUE(queue.pumpUntil([&] { return total == posters * perPoster; }));
    for (const auto& values : seen) {
        ASSERT_EQ(values.size(), static_cast<std::size_t>(perPoster));
        for (int i = 0; i < perPoster; ++i) EXPECT_EQ(values[i], i);
    }
}

TEST(MainQueue, RunsOnItsOwnThreadUntilStopped) {
    MainQueue queue;
    std::atomic<int> ran = 0;
    for (int i = 0; i < 10; ++i) queue.post([&] { ++ran; });
    // The stop job ends the first run right after the ten counting jobs. The job after it stays
    // queued, so afterFirstRun reads 10 and only the second run sets ran to 1000.
    queue.post([&] { queue.stop(); });
    queue.post([&] { ran = 1000; });  // after the stop: stays queued

    int afterFirstRun = 0;
    std::jthread runner([&] {
        queue.run();
        afterFirstRun = ran.load();
        queue.run();  // runs the job left queued, then waits for jobs
    });
    ASSERT_TRUE(waitUntil([&] { return ran.load() == 1000; }));
    // Without this stop the second run would keep waiting for jobs, and the join below would never
    // return.
    queue.stop();  // from another thread
    runner.join();
    EXPECT_EQ(afterFirstRun, 10);
}

TEST(MainQueue, ASleepingQueueWakesForEveryJobPostedFromAnotherThread) {
    // Each job is posted while the queue's thread sleeps: a wake-up lost
    // leaves a job waiting.
    MainQueue queue;
    std::atomic<int> ran = 0;
    std::jthread runner([&] { queue.run(); });
    bool allRan = true;
    // Waiting for each job to run before posting the next makes every post find the runner asleep.
    // The loop ends at the first job that never ran.
    for (int i = 1; i <= 300 && allRan; ++i) {
        queue.post([&] { ++ran; });
        allRan = waitUntil([&] { return ran.load() == i; });
    }
    queue.stop();
    runner.join();
    EXPECT_TRUE(allRan) << "stuck after " << ran.load() << " jobs";
}

TEST(MainQueue, StopBeforeRunMakesRunReturnAtOnce) {
    MainQueue queue;
    queue.stop();
    queue.run();  // returns; this thread is now bound
    EXPECT_TRUE(queue.isMainThread());
}

TEST(MainQueue, PostAfterDeliversLaterOrNotAtAll) {
    MainQueue queue;
    queue.bindToCurrentThread();
    bool ran = false;
    queue.postAfter(1ms, [&] { ran = true; });
    EXPECT_TRUE(queue.pumpUntil([&] { return ran; }));

    bool cancelledRan = false;
    // Cancelling a job whose delay has not ended returns true. The final check shows it never ran.
    EXPECT_TRUE(queue.postAfter(1h, [&] { cancelledRan = true; }).cancel());

    // A queue gone before its delay ends drops the job unrun.
    auto shortLived = std::make_unique<MainQueue>();
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    // The job holds the only reference to captured. watch expires when the job is destroyed, which
    // may happen on another thread, so waitUntil polls for it.
    shortLived->postAfter(1ms, [captured = std::move(captured)] { ++*captured; });
    shortLived.reset();
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }));
    EXPECT_FALSE(cancelledRan);
}

TEST(MainQueue, TheProcessQueueIsOne) {
    EXPECT_EQ(&MainQueue::main(), &MainQueue::main());
}

}  // namespace
}  // namespace tolvane
