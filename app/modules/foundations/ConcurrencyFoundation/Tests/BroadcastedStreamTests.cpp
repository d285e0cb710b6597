/*
 * Tests for BroadcastedStream. They cover each replay strategy for a subscriber that comes late,
 * before or after the end, and the just, builder and publisher forms. They also cover the debug
 * lines written on finish, the deregistration of a consumer that stops early, how long the stream
 * lives once its owner lets go, the error entry for events that arrive after the stream is gone,
 * and subscribers joining while another thread produces. take and drain read from a subscription,
 * and waitUntil polls for output written asynchronously.
 */
#include "ConcurrencyFoundation.h"

#include "StreamTestSupport.h"
#include "SystemLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using testing::DebugLines;
using testing::drain;
using testing::take;
using testing::waitUntil;
using Ints = std::vector<int>;

// One row of the table: the strategy, whether the late subscriber joins after finish, and what it
// must receive.
struct ReplayCase {
    ReplayStrategy strategy;
    bool subscribesAfterFinish;
    Ints received;
};

class BroadcastReplay : public ::testing::TestWithParam<ReplayCase> {};

// 1, 2, 3 are broadcast, a late subscriber comes (before 4 and the end, or
// after both), and it gets its replay, what follows, and the end.
TEST_P(BroadcastReplay, LateSubscriberGetsItsReplayThenLiveElementsThenTheEnd) {
    const auto& param = GetParam();
    auto [stream, source] = BroadcastedStream<int>::makeStream(param.strategy);
    EXPECT_EQ(stream->replayStrategy(), param.strategy);
    // The witness subscribes before any element, so taking three from it proves those broadcasts
    // are over before the late one joins.
    auto witness = stream->makeAsyncIterator();
    for (int i : {1, 2, 3}) source.yield(i);
    ASSERT_EQ(take(witness, 3), (Ints{1, 2, 3}));  // their broadcasts are done

    std::optional<Channel<int>> late;
    if (!param.subscribesAfterFinish) late.emplace(stream->makeAsyncIterator());
    source.yield(4);
    source.finish();
    // Draining the witness waits for the end, so a subscription made after this line truly comes
    // after finish.
    ASSERT_EQ(drain(witness), Ints{4});
    if (param.subscribesAfterFinish) late.emplace(stream->makeAsyncIterator());
    EXPECT_EQ(drain(*late), param.received);
}

// Worked rows: replayLast before the end gets 3 replayed and then the live 4. After the end,
// noReplay gets nothing, replayLast gets only 4, and replayAll gets 1 to 4 either way.
INSTANTIATE_TEST_SUITE_P(
    Strategies, BroadcastReplay,
    ::testing::Values(ReplayCase{ReplayStrategy::noReplay, false, {4}},
                      ReplayCase{ReplayStrategy::replayLast, false, {3, 4}},
                      ReplayCase{ReplayStrategy::replayAll, false, {1, 2, 3, 4}},
                      ReplayCase{ReplayStrategy::noReplay, true, {}},
                      ReplayCase{ReplayStrategy::replayLast, true, {4}},
                      ReplayCase{ReplayStrategy::replayAll, true, {1, 2, 3, 4}}));

TEST(BroadcastedStream, JustGivesEverySubscriberTheValueOnceThenTheEnd) {
    auto stream = BroadcastedStream<int>::just(7);
    auto early = stream->makeAsyncIterator();
    EXPECT_EQ(drain(early), Ints{7});
    // eraseToStream is a second way to consume, and it also gets the single value and the end.
    auto late = stream->eraseToStream();
    EXPECT_EQ(drain(late), Ints{7});
}

TEST(BroadcastedStream, BuilderFormHandsOverTheProducerEndBeforeReturning) {
    std::optional<BroadcastedStream<int>::Continuation> kept;
    // The builder closure runs before create returns, as the assertion below checks, so the
    // continuation can be kept and used later.
    auto stream = BroadcastedStream<int>::create(ReplayStrategy::replayAll, [&](auto continuation) {
        continuation.yield(1);
        kept = continuation;
    });
    ASSERT_TRUE(kept.has_value());
    // Elements yielded after create still reach a later subscriber because replayAll keeps them.
    kept->yield(2);
    kept->finish();
    auto subscription = stream->makeAsyncIterator();
    EXPECT_EQ(drain(subscription), (Ints{1, 2}));
}

TEST(BroadcastedStream, FinishingWithoutSubscribersWritesTheDebugLines) {
    DebugLines lines;
    auto [stream, source] = BroadcastedStream<int>::makeStream(ReplayStrategy::noReplay, lines.sink());
    source.finish();
    // The lines come from the stream's task, so the test polls until all six are written.
    ASSERT_TRUE(waitUntil([&] { return lines.texts().size() == 6; }));
    auto texts = lines.texts();
    // The first line carries the stream's identifier, 36 uppercase hex digits and dashes, which is
    // then cut out as the prefix shared by the task's lines.
    ASSERT_THAT(texts[0], ::testing::MatchesRegex("BroadcastedStream\\[[0-9A-F-]{36}\\] Task starting"));
    std::string prefix = texts[0].substr(0, texts[0].size() - std::string("Task starting").size());
    // Expected order: the task starts, its loop exits, finish runs with no subscribers and
    // completes, and only then does the task complete.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         prefix + "Task starting",
                         prefix + "Task loop exited, self alive, calling finish()",
                         "BroadcastedStream.finish() called",
                         "BroadcastedStream.finish() set isFinished=true, finishing 0 subscribers",
                         "BroadcastedStream.finish() completed",
                         prefix + "Task completed",
                     }));
}

TEST(BroadcastedStream, AConsumerThatStopsEarlyIsNoLongerRegistered) {
    DebugLines lines;
    auto [stream, source] = BroadcastedStream<int>::makeStream(ReplayStrategy::noReplay, lines.sink());
    auto staying = stream->makeAsyncIterator();
    {
        auto leaving = stream->makeAsyncIterator();
        source.yield(1);
        EXPECT_EQ(take(leaving, 1), Ints{1});
    }  // breaks out of its loop: the channel goes
    source.yield(2);
    source.finish();
    EXPECT_EQ(drain(staying), (Ints{1, 2}));
    // Only one subscriber is finished, so the consumer that left its scope was removed from the
    // stream.
    EXPECT_TRUE(lines.contains("BroadcastedStream.finish() set isFinished=true, finishing 1 subscribers"));
}

// The owner lets go, then the one consumer breaks out: nothing holds the
// stream any more although its source is still open, and what the source
// sends after that is dropped with an error entry.
TEST(BroadcastedStream, AnEarlyBreakingConsumerNoLongerHoldsTheStream) {
    ScopedLogCapture log;
    auto [stream, source] = BroadcastedStream<int>::makeStream(ReplayStrategy::replayAll);
    // A weak pointer watches the stream without keeping it alive.
    std::weak_ptr<BroadcastedStream<int>> watch = stream;
    auto consumer = std::make_optional(stream->makeAsyncIterator());
    stream.reset();
    source.yield(1);
    EXPECT_EQ(take(*consumer, 1), Ints{1});
    EXPECT_FALSE(watch.expired());  // the subscription holds it
    consumer.reset();
    // Polled, because the last hold may be dropped on another thread after the consumer goes.
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }));

    source.yield(5);
    ASSERT_TRUE(waitUntil([&] { return log.entries().size() == 1; }));
    auto entry = log.entries().front();
    EXPECT_EQ(entry.subsystem, "UnknownApp");  // the test executable has no bundle identifier
    EXPECT_EQ(entry.category, "tolvane");
    EXPECT_EQ(entry.type, LogEntryType::error);
    // The entry names the element's type and value and gives the stream's address as 16 lowercase
    // hex digits.
    EXPECT_THAT(entry.text, ::testing::MatchesRegex(
                                "The BroadcastedStream received an event after being deallocated\\. It will not be "
                                "forwarded to its subscribers\\. Received element int 5\\. Stream: 0x[0-9a-f]{16}"));
}

TEST(BroadcastedStream, ADroppedElementIsDescribedByItsTypeAndText) {
    ScopedLogCapture log;
    // Only the continuation is kept; the stream goes with the temporary, so this yield is dropped
    // and logged.
    auto source = BroadcastedStream<std::string>::makeStream(ReplayStrategy::noReplay).continuation;
    source.yield("late");
    ASSERT_TRUE(waitUntil([&] { return log.entries().size() == 1; }));
    EXPECT_THAT(log.texts().front(), ::testing::HasSubstr("Received element string late. Stream: 0x"));
}

TEST(BroadcastedStream, PublisherFormFollowsValuesAndEndsOnlyThroughItsFinishOperation) {
    testing::CountingSubject<int> subject;
    std::function<void()> finish;
    // The third argument receives the operation that finishes the stream, kept here to call later.
    auto stream = BroadcastedStream<int>::create(ReplayStrategy::replayAll, subject,
                                                 [&](std::function<void()> operation) { finish = operation; });
    ASSERT_TRUE(finish);
    subject.send(1);
    subject.send(Completion<Never>::finished());  // not followed
    auto subscription = stream->makeAsyncIterator();
    // replayAll gives the subscription the 1 sent before it joined, even though the subject had
    // already completed.
    EXPECT_EQ(take(subscription, 1), Ints{1});
    // Only this operation ends the stream: the drain now ends without another element.
    finish();
    EXPECT_EQ(drain(subscription), Ints{});

    // Released, the stream ends its publisher subscription.
    testing::CountingSubject<int> other;
    auto dropped = BroadcastedStream<int>::create(ReplayStrategy::noReplay, other, [](auto) {});
    // The stream holds one subscription to the subject for as long as the stream lives, and
    // releasing it ends that subscription.
    EXPECT_EQ(other.liveSubscriptions(), 1);
    dropped.reset();
    EXPECT_EQ(other.liveSubscriptions(), 0);
}

// Subscribers join while a producer on another thread pushes: each gets the
// elements from its replay on, without a gap or a repeat, in source order.
TEST(BroadcastedStream, SubscribersJoiningDuringABroadcastMissNothingWithReplayAll) {
    constexpr int count = 400;
    auto [stream, source] = BroadcastedStream<int>::makeStream(ReplayStrategy::replayAll);
    std::jthread producer([source = source] {
        for (int i = 0; i < count; ++i) source.yield(i);
        source.finish();
    });
    std::vector<std::jthread> consumers;
    std::vector<Ints> received(6);
    for (std::size_t c = 0; c < received.size(); ++c) {
        // Each subscription is made on the test thread while the producer runs, then drained on
        // its own thread.
        consumers.emplace_back([&, c, subscription = stream->makeAsyncIterator()]() mutable {
            received[c] = drain(subscription);
        });
    }
    // Clearing the vector joins every consumer before the results are read.
    consumers.clear();
    Ints all(count);
    std::iota(all.begin(), all.end(), 0);
    // Each of the six consumers, whenever it joined, must get 0 to 399 in order.
    for (const auto& values : received) EXPECT_EQ(values, all);
}

}  // namespace
}  // namespace tolvane
