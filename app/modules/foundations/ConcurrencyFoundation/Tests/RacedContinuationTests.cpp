/*
 * Tests for raced continuations, whose resume calls may come from several places while only the
 * first one settles the waiter. withRacedThrowingContinuation and withRacedContinuation hand a
 * continuation to a body, then block until it is resumed, failed, timed out or stopped.
 * makeRacingContinuations instead returns a future and continuation pair, for tests that drive
 * both sides. The tests cover first-resume-wins, failures and time-outs reaching the waiter,
 * concurrent resumes, and resumes releasing timers that hold the continuation.
 */
#include "ConcurrencyFoundation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using namespace std::chrono_literals;

TEST(RacedContinuation, TheFirstResumeWinsAndLaterOnesAreIgnored) {
    auto value = withRacedThrowingContinuation<int>([](RacedContinuation<int> continuation) {
        // Copies share one state, so a resume through either one counts, and the later throw and
        // return on the copy are ignored.
        auto copy = continuation;
        continuation.resumeReturning(1);
        copy.resumeThrowing(AnyError(std::runtime_error("too late")));
        copy.resumeReturning(2);
    });
    EXPECT_EQ(value, 1);
}

TEST(RacedContinuation, AFailureReachesTheWaiter) {
    std::jthread replier;
    EXPECT_THROW(withRacedThrowingContinuation<int>([&](RacedContinuation<int> continuation) {
                     // The jthread is declared outside the body, so the resume comes from another
                     // thread and may arrive after the body has returned. Its destructor joins at
                     // the end of the test.
                     replier = std::jthread([continuation] {
                         continuation.resumeThrowing(AnyError(std::invalid_argument("bad reply")));
                     });
                 }),
                 std::invalid_argument);
}

TEST(RacedContinuation, ANeverFailingContinuationOfNothingResumesWithoutAValue) {
    std::jthread replier;
    // With Never as the failure type, the continuation has a resume that takes no value and no
    // error. The test passes if the wait returns.
    withRacedContinuation<std::monostate>([&](RacedContinuation<std::monostate, Never> continuation) {
        replier = std::jthread([continuation] { continuation.resume(); });
    });
    SUCCEED();
}

// Threads resume one continuation at the same instant, each with its own
// number: the waiter gets exactly one of them, every round.
TEST(RacedContinuation, ExactlyOneOfConcurrentResumesWins) {
    constexpr int racers = 6;
    for (int round = 0; round < 100; ++round) {
        auto [future, continuation] = makeRacingContinuations<int>();
        std::atomic<int> settled = 0;
        // settled counts how often the future delivers a value. The second handler ignores
        // failures.
        auto counter = future.sink([&](int) { ++settled; }, [](const auto&) {});
        std::atomic<bool> go = false;
        {
            std::vector<std::jthread> threads;
            for (int index = 0; index < racers; ++index) {
                // Each thread takes its own copy of the continuation and spins until go, so all
                // the resumes start together.
                threads.emplace_back([&, index, continuation = continuation] {
                    while (!go) std::this_thread::yield();
                    continuation.resumeReturning(index);
                });
            }
            // Leaving the block joins every thread, so all six resumes have been made before the
            // future is read.
            go = true;
        }
        const int winner = future.value();
        EXPECT_GE(winner, 0);
        EXPECT_LT(winner, racers);
        // There is exactly one delivery, however many resumes were made.
        EXPECT_EQ(settled, 1);
    }
}

TEST(RacedContinuation, AnUnansweredWaitTimesOut) {
    try {
        // Nothing resumes, so the 100 ms time-out is the only way out of the wait.
        withRacedThrowingContinuation<int>([](RacedContinuation<int> continuation) { continuation.timeout(100ms); });
        FAIL() << "expected a time-out";
    } catch (const TimeoutError& error) {
        EXPECT_EQ(error.localizedDescription(), "The operation has timed out.");
        EXPECT_STREQ(error.what(), "The operation has timed out.");
    }
}

TEST(RacedContinuation, AResumeBeforeTheTimeOutWins) {
    std::jthread replier;
    auto value = withRacedThrowingContinuation<int>([&](RacedContinuation<int> continuation) {
        // The 10 s time-out stays pending while the resume after 10 ms wins.
        continuation.timeout(10s);
        replier = std::jthread([continuation] {
            std::this_thread::sleep_for(10ms);
            continuation.resumeReturning(7);
        });
    });
    EXPECT_EQ(value, 7);
}

TEST(RacedContinuation, AnEndlessTimeOutNeverFires) {
    auto [future, continuation] = makeRacingContinuations<int>();
    // The continuation is armed with the largest representable duration, and the later resume with
    // 5 must still win.
    continuation.timeout(std::chrono::nanoseconds::max());
    // Fires after any time-out that came due at once.
    std::atomic<bool> marker = false;
    after(0s, [&] { marker = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return marker.load(); }));
    continuation.resumeReturning(5);
    EXPECT_EQ(future.value(), 5);
}

// The pending timer holds the continuation, and through it the outcome; the
// first resume must release it at once instead of an hour later. Also when the
// time-out is armed after the resume.
TEST(RacedContinuation, TheFirstResumeReleasesPendingTimeOuts) {
    for (bool armBeforeResume : {true, false}) {
        auto token = std::make_shared<int>(0);
        {
            // The inner block ends both the future and the continuation, leaving only a timer that
            // could still hold the value.
            auto [future, continuation] = makeRacingContinuations<std::shared_ptr<int>>();
            if (armBeforeResume) continuation.timeout(1h);
            continuation.resumeReturning(token);
            if (!armBeforeResume) continuation.timeout(1h);
            EXPECT_EQ(future.value(), token);
        }
        // A use_count of 1 means only this local token holds the pointer, so the outcome and any
        // pending timer have let go of it.
        EXPECT_EQ(token.use_count(), 1) << "armed before resume: " << armBeforeResume;
    }
}

TEST(RacedContinuation, AStopRequestEndsTheWait) {
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    // The body never resumes, so only the stop request 5 ms later ends the wait, which surfaces as
    // CancellationError.
    EXPECT_THROW(withRacedContinuation<int>([](RacedContinuation<int, Never>) {}, stop.get_token()),
                 CancellationError);
}

}  // namespace
}  // namespace tolvane
