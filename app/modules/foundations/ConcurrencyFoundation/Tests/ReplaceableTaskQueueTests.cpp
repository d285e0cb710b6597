/*
 * Tests for ReplaceableTaskQueue, which runs one job at a time and keeps at most one waiting job,
 * so a newer job replaces one that has not started. The fixture's job() makes jobs that log their
 * name under a mutex, and a Gate holds the first job running while the test queues others.
 * Received subscribes to the queue's published results. waitForIdle and whenIdle tell the test
 * when everything queued has finished and been published.
 */
#include "ConcurrencyFoundation.h"

#include "Dispatch.h"
#include "QueueTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using testing::Gate;
using Received = testing::ReceivedValues<std::string>;
using testing::WaitBound;
using testing::waitUntil;

class ReplaceableTaskQueueTest : public ::testing::Test {
protected:
    // A job that records its name when it runs and returns it.
    ReplaceableTaskQueue<std::string>::Job job(std::string name) {
        // The job captures this, so jobs must finish before the fixture is destroyed. The mutex
        // guards ran_ against the queue's worker thread.
        return [this, name] {
            std::lock_guard lock(mutex_);
            ran_.push_back(name);
            return name;
        };
    }
    std::vector<std::string> ran() const {
        std::lock_guard lock(mutex_);
        return ran_;
    }

    std::shared_ptr<ReplaceableTaskQueue<std::string>> queue = ReplaceableTaskQueue<std::string>::create();
    Gate gate;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> ran_;
};

TEST_F(ReplaceableTaskQueueTest, OnlyTheLatestWaitingJobRuns) {
    Received received(*queue);
    queue->queue([this] {
        gate.pass();
        return std::string("A");
    });
    ASSERT_TRUE(gate.waitUntilReached());
    // B and C are queued while A is held at the gate. C replaces B, so B never runs.
    queue->queue(job("B"));
    queue->queue(job("C"));
    gate.open();
    queue->waitForIdle();
    EXPECT_EQ(ran(), (std::vector<std::string>{"C"}));
    // A still publishes, because it was already running; B is never run, so only A and C appear.
    EXPECT_EQ(received.values(), (std::vector<std::string>{"A", "C"}));

    // A late subscriber gets the latest result at once.
    Received late(*queue);
    EXPECT_EQ(late.values(), (std::vector<std::string>{"C"}));
}

TEST_F(ReplaceableTaskQueueTest, WaitForIdleReturnsAfterTheLastResultWasPublished) {
    queue->waitForIdle();  // idle: returns at once

    Received received(*queue);
    queue->queue([this] {
        gate.pass();
        return std::string("A");
    });
    ASSERT_TRUE(gate.waitUntilReached());
    queue->queue(job("C"));
    // spawn runs the wait on another thread, so the test can open the gate after the wait has
    // begun.
    auto waiter = spawn([&] {
        queue->waitForIdle();
        return received.values();
    });
    gate.open();
    // The waiter returns only after C is published, so it sees both A and C.
    EXPECT_EQ(waiter.value(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(ReplaceableTaskQueueTest, AFailingJobIsDroppedAndTheWaitingJobRuns) {
    Received received(*queue);
    // A job that throws publishes nothing, and the queue moves on to B.
    queue->queue([this]() -> std::string {
        gate.pass();
        throw std::runtime_error("no result");
    });
    ASSERT_TRUE(gate.waitUntilReached());
    queue->queue(job("B"));
    gate.open();
    queue->waitForIdle();
    EXPECT_EQ(ran(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(received.values(), (std::vector<std::string>{"B"}));
}

TEST_F(ReplaceableTaskQueueTest, ReleasingTheQueueReleasesIdleWaiters) {
    Received received(*queue);
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> runningJob = sentinel;
    queue->queue([this, sentinel = std::move(sentinel)] {
        gate.pass();
        return std::string("A");
    });
    ASSERT_TRUE(gate.waitUntilReached());
    queue->queue(job("B"));
    // whenIdle is taken before the queue is released and must still finish once the queue is gone.
    auto idle = queue->whenIdle();

    queue.reset();
    // WaitBound caps the wait, and expired() tells whether the wait ended by the bound instead of
    // by the release.
    WaitBound bound;
    EXPECT_NO_THROW(idle.value(bound.token()));
    ASSERT_FALSE(bound.expired()) << "the idle waiter was left hanging";

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return runningJob.expired(); }));  // it ran to its end
    EXPECT_TRUE(received.values().empty());
    EXPECT_TRUE(ran().empty());  // the waiting job was dropped with the queue
}

TEST_F(ReplaceableTaskQueueTest, ConcurrentQueuingAndWaitingSettleOnTheLastJob) {
    constexpr int producers = 6;
    constexpr int perProducer = 150;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    Received received(*queue);
    {
        std::vector<std::jthread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&, p] {
                for (int i = 0; i < perProducer; ++i) {
                    queue->queue([&, p, i] {
                        // running counts jobs inside their body, so a nonzero value at entry means
                        // two jobs overlapped.
                        if (running.fetch_add(1) != 0) overlapped = true;
                        running.fetch_sub(1);
                        return std::to_string(p) + "." + std::to_string(i);
                    });
                    // Waiting after every tenth job mixes idle waiters in among the producers.
                    if (i % 10 == 0) queue->waitForIdle();
                }
            });
        }
    }
    // This job is queued after all producers have joined, so it is the newest job and its result
    // is published last.
    queue->queue(job("last"));
    queue->waitForIdle();
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(received.values().back(), "last");
}

}  // namespace
}  // namespace tolvane
