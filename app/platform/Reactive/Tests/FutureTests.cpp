/*
 * Tests for Future: `make()` returns a future and a promise that settles it, and the constructor's
 * body gets such a promise. The expectations show that only the first settle counts and later
 * calls are ignored. Every subscriber, before or after the settle, gets its subscription, then the
 * value and "finished", or only the failure. `value()` blocks until the settle, rethrows a
 * failure, and throws CancellationError when a stop token fires first.
 */
#include "Reactive.h"
#include "Recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using testing::Recorder;
using Strings = std::vector<std::string>;

TEST(Future, RunsItsBodyDuringConstructionAndKeepsAnEarlyOutcome) {
    bool ran = false;
    Future<int> future([&](Future<int>::Promise promise) {
        ran = true;
        promise(1);
        // Ignored: `promise(1)` already settled the future, so the recorder still sees "1" then
        // "finished".
        promise(std::unexpected(AnyError(std::runtime_error("late"))));
    });
    EXPECT_TRUE(ran);
    auto recorder = std::make_shared<Recorder<int, AnyError>>();
    future.subscribe(recorder);
    EXPECT_EQ(recorder->events(), (Strings{"subscription", "1", "finished"}));
    EXPECT_EQ(future.value(), 1);
}

TEST(Future, DeliversToSubscribersPresentAtTheSettleAndToLaterOnes) {
    auto [future, promise] = Future<int>::make();
    auto early = std::make_shared<Recorder<int, AnyError>>();
    // Until the settle, this subscriber through `map` has only its subscription; `promise(21)`
    // later gives it 21*2 = 42.
    future.map([](int value) { return value * 2; }).subscribe(early);
    EXPECT_EQ(early->events(), (Strings{"subscription"}));
    promise(21);
    // Dropped as a second settle; the late subscriber reads the stored 21, unmapped because it
    // subscribes to `future` itself.
    promise(5);
    auto late = std::make_shared<Recorder<int, AnyError>>();
    future.subscribe(late);
    EXPECT_EQ(early->events(), (Strings{"subscription", "42", "finished"}));
    EXPECT_EQ(late->events(), (Strings{"subscription", "21", "finished"}));
}

TEST(Future, AFailureEndsTheStreamAndTheWaitRethrowsTheSameError) {
    auto [future, promise] = Future<int>::make();
    AnyError error(std::runtime_error("no route"));
    promise(std::unexpected(error));
    auto recorder = std::make_shared<Recorder<int, AnyError>>();
    future.subscribe(recorder);
    EXPECT_EQ(recorder->events(), (Strings{"subscription", "failure: no route"}));
    try {
        future.value();
        FAIL() << "expected the failure";
    } catch (const std::runtime_error& thrown) {
        // Compares addresses: the rethrown exception is the same object that `error` holds, not a
        // copy.
        EXPECT_EQ(&thrown, error.as<std::runtime_error>());
    }
}

TEST(Future, ACancelledSubscriberReceivesNothing) {
    auto [future, promise] = Future<int>::make();
    auto recorder = std::make_shared<Recorder<int, AnyError>>();
    future.subscribe(recorder);
    // Cancelled before the settle, so `promise(1)` reaches no one past the subscription event.
    recorder->subscription()->cancel();
    promise(1);
    EXPECT_EQ(recorder->events(), (Strings{"subscription"}));
}

TEST(Future, JustHasAlreadySucceeded) {
    auto future = Future<int, Never>::just(3);
    // `Recorder<int>` defaults its failure type to Never, matching `Future<int, Never>`.
    auto recorder = std::make_shared<Recorder<int>>();
    future.subscribe(recorder);
    EXPECT_EQ(recorder->events(), (Strings{"subscription", "3", "finished"}));
    EXPECT_EQ(future.value(), 3);
}

TEST(Future, ABlockedWaitWakesOnTheSettleFromAnotherThread) {
    auto [future, promise] = Future<std::string>::make();
    // The promise is captured by copy; that copy still settles the same future.
    std::jthread settler([promise] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        promise(std::string("done"));
    });
    EXPECT_EQ(future.value(), "done");
}

TEST(Future, AStopRequestEndsAWaitWithCancellation) {
    auto [future, promise] = Future<int>::make();
    std::stop_source stop;
    // `stop` is declared before `stopper`, so the jthread is joined before `stop` is destroyed.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    // Nothing ever settles this future; only the stop request ends the wait.
    EXPECT_THROW(future.value(stop.get_token()), CancellationError);
}

// Many threads settle at once while others subscribe and wait: everyone sees
// the one winning value, each subscriber exactly once.
TEST(Future, TheFirstOfConcurrentSettlesWins) {
    // Repeated rounds, because a single run rarely hits the race.
    for (int round = 0; round < 50; ++round) {
        auto [future, promise] = Future<int>::make();
        // Sized up front so each thread writes only its own slot and the vectors never reallocate.
        std::vector<std::shared_ptr<Recorder<int, AnyError>>> recorders(4);
        std::vector<int> waited(4, -1);
        std::atomic<bool> go = false;
        {
            std::vector<std::jthread> threads;
            for (int index = 0; index < 4; ++index) {
                threads.emplace_back([&, index, promise = promise] {
                    while (!go) std::this_thread::yield();
                    promise(index);
                });
                threads.emplace_back([&, index, future = future] {
                    // Created before the spin, so every recorder exists by the time `go` flips.
                    recorders[index] = std::make_shared<Recorder<int, AnyError>>();
                    while (!go) std::this_thread::yield();
                    future.subscribe(recorders[index]);
                    waited[index] = future.value();
                });
            }
            // The inner block ends here, and the jthreads' destructors join them all before the
            // checks read `waited` and `recorders`.
            go = true;
        }
        // Any index 0..3 can win; the test only requires that all threads agree with thread 0.
        const int winner = waited[0];
        for (int index = 0; index < 4; ++index) {
            EXPECT_EQ(waited[index], winner);
            EXPECT_EQ(recorders[index]->values(), std::vector<int>{winner});
        }
    }
}

}  // namespace
}  // namespace tolvane
