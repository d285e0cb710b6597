/*
 * Tests for Channel, whose make() returns a consumer and a copyable producer continuation. They
 * check that buffered values are delivered in order and then the end. The end comes from finish()
 * or from dropping the last producer copy. They also cover when termination handlers run, what
 * destroying the consumer does, how a stop token interrupts a waiting next(), and ordering across
 * threads.
 */
#include "Dispatch.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using testing::waitUntil;

// Calls next() until it returns no value, so it blocks unless the channel has ended or will end.
template <typename T>
std::vector<T> drain(Channel<T>& channel) {
    std::vector<T> values;
    while (auto value = channel.next()) values.push_back(std::move(*value));
    return values;
}

TEST(Channel, DeliversWhatWasBufferedThenTheEndAndIgnoresLaterPushes) {
    auto [channel, continuation] = Channel<std::string>::make();
    EXPECT_TRUE(continuation.yield("a"));
    EXPECT_TRUE(continuation.yield("b"));
    continuation.finish();
    // A second finish changes nothing: the later yield is refused and only "a" and "b" drain.
    continuation.finish();
    EXPECT_FALSE(continuation.yield("late"));
    EXPECT_EQ(drain(channel), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(channel.next(), std::nullopt);  // the end stays the end
}

TEST(Channel, EndsWhenTheLastProducerCopyIsGone) {
    auto [channel, continuation] = Channel<int>::make();
    {
        auto copy = continuation;
        copy.yield(1);
        // Overwriting releases this channel's original continuation; when `copy` leaves the block
        // no producer remains, so drain gets 1 and then the end instead of blocking.
        continuation = Channel<int>::make().second;  // drops one of the two handles
    }
    EXPECT_EQ(drain(channel), std::vector<int>{1});
}

TEST(Channel, TerminationHandlersRunOnceWhenTheConsumerHasSeenTheEnd) {
    auto [channel, continuation] = Channel<int>::make();
    int ran = 0;
    continuation.onTermination([&] { ++ran; });
    continuation.yield(1);
    continuation.finish();
    EXPECT_EQ(ran, 0);  // finished, not yet drained
    EXPECT_EQ(channel.next(), 1);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(channel.next(), std::nullopt);
    EXPECT_EQ(ran, 1);
    channel.next();
    // The handler is added after termination, so it runs inside onTermination: 1 + 10 = 11.
    continuation.onTermination([&] { ran += 10; });  // too late: runs at once
    EXPECT_EQ(ran, 11);
}

TEST(Channel, ADestroyedConsumerDropsTheBufferAndRefusesPushes) {
    auto [channel, continuation] = Channel<std::shared_ptr<int>>::make();
    auto element = std::make_shared<int>(1);
    std::weak_ptr<int> watch = element;
    continuation.yield(std::move(element));
    bool terminated = false;
    continuation.onTermination([&] { terminated = true; });
    { auto gone = std::move(channel); }
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(continuation.yield(std::make_shared<int>(2)));
}

TEST(Channel, AStopInterruptsAWaitingConsumerAndLeavesTheChannelOpen) {
    auto [channel, continuation] = Channel<int>::make();
    std::stop_source stop;
    std::jthread consumer([&] { EXPECT_THROW(channel.next(stop.get_token()), CancellationError); });
    stop.request_stop();
    consumer.join();
    EXPECT_TRUE(continuation.yield(5));
    EXPECT_EQ(channel.next(), 5);
}

TEST(Channel, CarriesElementsAcrossThreadsInOrder) {
    constexpr int count = 2000;
    auto [channel, continuation] = Channel<int>::make();
    // The outer `continuation` lives until the test ends, so the end that drain waits for comes
    // only from this explicit finish().
    std::jthread producer([continuation = continuation] {
        for (int i = 0; i < count; ++i) continuation.yield(i);
        continuation.finish();
    });
    auto values = drain(channel);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(values[i], i);
}

}  // namespace
}  // namespace tolvane
