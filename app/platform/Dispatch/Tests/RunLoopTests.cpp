/*
 * Tests for RunLoop. RunLoop::current gives each thread a handle to its own loop, and the handle
 * compares equal across calls on that thread. A block performed from any thread runs only when the
 * loop's thread calls runPending or run, and runPending runs just the blocks queued before it
 * started. A loop whose thread has exited destroys its blocks unrun. On the thread bound to
 * MainQueue::main, the loop and the main queue share one order of jobs.
 */
#include "Dispatch.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using testing::waitUntil;

TEST(RunLoop, BlocksRunOnlyWhenTheirThreadRunsItsLoop) {
    std::jthread([] {
        auto loop = RunLoop::current();
        EXPECT_EQ(loop, RunLoop::current());
        std::vector<int> order;
        loop.perform([&] {
            order.push_back(1);
            // Block 3 is queued while runPending is running, so that call returns 2 and the next
            // one returns 1.
            loop.perform([&] { order.push_back(3); });  // the next turn's
        });
        std::jthread([&] { loop.perform([&] { order.push_back(2); }); }).join();
        EXPECT_TRUE(order.empty());
        EXPECT_EQ(loop.runPending(), 2u);
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_EQ(loop.runPending(), 1u);
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    }).join();
}

TEST(RunLoop, ALoopWhoseThreadExitedDropsItsBlocks) {
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    std::optional<RunLoop> loop;
    std::jthread([&] {
        loop = RunLoop::current();
        loop->perform([captured = std::move(captured)] { ++*captured; });
    }).join();
    // The thread exited without running its loop, so the block and the pointer it captured were
    // destroyed, and watch has expired.
    EXPECT_TRUE(watch.expired());  // never ran, released with the thread

    auto late = std::make_shared<int>(0);
    watch = late;
    // A perform on a loop whose thread is gone destroys the block at once instead of keeping it.
    loop->perform([late = std::move(late)] { ++*late; });
    EXPECT_TRUE(watch.expired());
}

TEST(RunLoop, RunServesBlocksFromOtherThreadsUntilStopped) {
    std::atomic<int> ran = 0;
    std::atomic<std::thread::id> ranOn;
    std::promise<RunLoop> loopReady;
    std::jthread host([&](std::stop_token stop) {
        // The promise hands the host thread's loop to the test thread; calling RunLoop::current on
        // the test thread would give that thread's own loop instead.
        loopReady.set_value(RunLoop::current());
        RunLoop::current().run(stop);
    });
    auto loop = loopReady.get_future().get();
    for (int i = 0; i < 3; ++i) {
        loop.perform([&] {
            ranOn = std::this_thread::get_id();
            ++ran;
        });
    }
    EXPECT_TRUE(waitUntil([&] { return ran.load() == 3; }));
    // The block ran on the host thread, not on the thread that performed it.
    EXPECT_EQ(ranOn.load(), host.get_id());
    // The stop request ends run, so the jthread's join at the end of scope can return.
    host.request_stop();
}

TEST(RunLoop, TheMainThreadsLoopIsTheMainQueue) {
    // Binding and pumping first clears jobs left in the process-wide queue by earlier tests, so
    // the count below covers only the two jobs posted here.
    MainQueue::main().bindToCurrentThread();
    MainQueue::main().pump();
    std::vector<int> order;
    MainQueue::main().post([&] { order.push_back(1); });
    auto mainLoop = RunLoop::current();
    mainLoop.perform([&] { order.push_back(2); });
    std::jthread([&] { EXPECT_NE(RunLoop::current(), mainLoop); }).join();
    // One pump runs both the posted job and the performed block, in the order they were given. So
    // on this thread the loop is the main queue, while another thread's current loop differs from
    // it.
    EXPECT_EQ(MainQueue::main().pump(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace tolvane
