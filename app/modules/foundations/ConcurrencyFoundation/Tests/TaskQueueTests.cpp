/*
 * Tests for TaskQueue, a serial queue that runs each job on a worker thread in the order queued.
 * It returns a Future for each job's result and publishes each successful result to subscribers.
 * ReceivedValues records what is published, and a Gate holds a job running while the test inspects
 * the queue. The tests cover FIFO order under concurrent producers, failures confined to their own
 * future, replay of the latest result to late subscribers, releasing a queue with jobs pending,
 * the worker's idle wait, and cancelling a wait.
 */
#include "ConcurrencyFoundation.h"

#include "Dispatch.h"
#include "QueueTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::Gate;
using testing::ReceivedValues;
using testing::WaitBound;
using testing::waitUntil;

// JobFailed is an Error subtype, so tests can check a failure's type through as<JobFailed>().
struct JobFailed final : Error {
    std::string localizedDescription() const override { return "job failed"; }
};

TEST(TaskQueue, RunsJobsOneAtATimeInQueueOrder) {
    auto queue = TaskQueue<int>::create();
    std::mutex mutex;
    std::vector<int> order;
    std::vector<Future<int>> futures;
    // The first job sleeps longest: only a serial queue keeps the order.
    for (int job = 1; job <= 3; ++job) {
        futures.push_back(queue->queue([&, job] {
            // Jobs 1, 2 and 3 sleep 6, 3 and 0 ms, so under any parallelism job 3 would finish
            // first.
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * (3 - job)));
            std::lock_guard lock(mutex);
            order.push_back(job);
            return job;
        }));
    }
    for (int job = 1; job <= 3; ++job) EXPECT_EQ(futures[job - 1].value(), job);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskQueue, NeverRunsAJobInsideQueue) {
    auto queue = TaskQueue<std::thread::id>::create();
    // value() blocks until the job has run. A different thread id shows queue() did not run the
    // job on the caller's thread.
    auto ranOn = queue->queue([] { return std::this_thread::get_id(); }).value();
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(TaskQueue, KeepsFifoOrderUnderConcurrentQueuing) {
    constexpr int producers = 8;
    constexpr int perProducer = 100;
    auto queue = TaskQueue<int>::create();
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::mutex mutex;
    // Each producer's jobs must run in that producer's order; the interleaving between producers
    // is free.
    std::vector<std::vector<int>> ran(producers);
    std::vector<std::vector<Future<int>>> futures(producers);
    {
        std::vector<std::jthread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&, p] {
                for (int i = 0; i < perProducer; ++i) {
                    futures[p].push_back(queue->queue([&, p, i] {
                        // A nonzero count at entry means another job was running at the same time.
                        if (running.fetch_add(1) != 0) overlapped = true;
                        {
                            std::lock_guard lock(mutex);
                            ran[p].push_back(i);
                        }
                        running.fetch_sub(1);
                        return p * perProducer + i;
                    }));
                }
            });
        }
    }
    for (int p = 0; p < producers; ++p) {
        // Each future carries p * perProducer + i, so producer 2's job 5 gives 205.
        for (int i = 0; i < perProducer; ++i) EXPECT_EQ(futures[p][i].value(), p * perProducer + i);
    }
    EXPECT_FALSE(overlapped.load());
    std::lock_guard lock(mutex);
    for (const auto& jobs : ran) {
        ASSERT_EQ(jobs.size(), static_cast<std::size_t>(perProducer));
        for (int i = 0; i < perProducer; ++i) EXPECT_EQ(jobs[i], i);
    }
}

TEST(TaskQueue, AFailingJobFailsOnlyItsOwnFuture) {
    auto queue = TaskQueue<int>::create();
    ReceivedValues<int> received(*queue);
    auto first = queue->queue([] { return 1; });
    // The failure stays in this job's future, and the next job still runs and returns 3.
    auto failing = queue->queue([]() -> int { throw JobFailed{}; });
    EXPECT_EQ(queue->queueAndAwait([] { return 3; }), 3);

    EXPECT_EQ(first.value(), 1);
    auto outcome = failing.outcome();
    ASSERT_FALSE(outcome.has_value());
    // The error inside the outcome keeps its type.
    EXPECT_NE(outcome.error().as<JobFailed>(), nullptr);
    EXPECT_THROW(queue->queueAndAwait([]() -> int { throw JobFailed{}; }), JobFailed);
    // Only successful results are published: 1 and 3, and neither failure.
    EXPECT_EQ(received.values(), (std::vector<int>{1, 3}));
}

TEST(TaskQueue, ALateSubscriberGetsTheLatestResultAtOnce) {
    auto queue = TaskQueue<int>::create();
    Gate gate;
    queue->queue([] { return 1; });
    queue->queue([] { return 2; });
    auto third = queue->queue([&] {
        gate.pass();
        return 3;
    });
    // The third job starts only after the second one's result was published.
    ASSERT_TRUE(gate.waitUntilReached());
    ReceivedValues<int> received(*queue);
    // The subscription is made while job 3 waits at the gate, so the latest published result, 2,
    // is replayed at once.
    EXPECT_EQ(received.values(), (std::vector<int>{2}));
    gate.open();
    third.value();
    // third.value() can return before the result is published, so the test polls for the second
    // value.
    EXPECT_TRUE(waitUntil([&] { return received.values().size() == 2; }));
    EXPECT_EQ(received.values(), (std::vector<int>{2, 3}));
}

TEST(TaskQueue, ReleasedQueueFinishesItsJobAndCancelsTheWaitingOnes) {
    auto queue = TaskQueue<int>::create();
    ReceivedValues<int> received(*queue);
    Gate gate;
    auto running = queue->queue([&] {
        gate.pass();
        return 1;
    });
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> waitingJob = sentinel;
    // The sentinel lives only in this job's capture, so its expiry shows that the job was
    // discarded.
    auto waiting = queue->queue([sentinel = std::move(sentinel)] { return 2; });
    ASSERT_TRUE(gate.waitUntilReached());

    queue.reset();
    // A waiter is released at once instead of hanging for ever.
    WaitBound bound;
    EXPECT_THROW(waiting.value(bound.token()), CancellationError);
    ASSERT_FALSE(bound.expired()) << "the waiter was left hanging";
    EXPECT_TRUE(waitingJob.expired());  // discarded, so it can never start

    gate.open();
    // The running job still completes, and its future gets 1.
    EXPECT_EQ(running.value(bound.token()), 1);
    EXPECT_TRUE(received.values().empty());  // nothing published for a gone queue
}

// A worker whose queue runs dry waits a moment for the next job. Jobs queued
// one at a time, some at once and some after the worker has given up its
// wait, all run in order; a waiting worker holds the queue only weakly.
TEST(TaskQueue, AWorkerWaitingForTheNextJobLosesNoneAndKeepsNoQueueAlive) {
    auto queue = TaskQueue<int>::create();
    for (int round = 0; round < 200; ++round) {
        WaitBound bound;
        // Each job is awaited before the next is queued, so the worker keeps finding its queue
        // empty.
        ASSERT_EQ(queue->queue([round] { return round; }).value(bound.token()), round);
        if (round % 50 == 49) std::this_thread::sleep_for(20ms);  // past the worker's wait
    }
    std::weak_ptr<TaskQueue<int>> released = queue;
    queue.reset();
    EXPECT_TRUE(released.expired());
}

TEST(TaskQueue, AWaitCanBeCancelled) {
    auto queue = TaskQueue<int>::create();
    Gate gate;
    queue->queue([&] {
        gate.pass();
        return 1;
    });
    std::stop_source stop;
    // queueAndAwait waits on another thread behind job 1, which is held at the gate.
    auto waiter = spawn([&] { return queue->queueAndAwait([] { return 2; }, stop.get_token()); });
    ASSERT_TRUE(gate.waitUntilReached());
    // The stop comes while job 2 still waits behind job 1, so the waiter throws CancellationError.
    stop.request_stop();
    EXPECT_THROW(waiter.value(), CancellationError);
    gate.open();
    // The queue keeps running jobs after a cancelled wait.
    EXPECT_EQ(queue->queueAndAwait([] { return 3; }), 3);
}

}  // namespace
}  // namespace tolvane
